#pragma once

#include <string>

namespace k42 {

// What the bootloader protocol shows the user. The calls come from the receive worker's thread; a dialog
// implementing this hands each call over to its UI thread (a queued call) and never blocks the worker.
class UpdaterView {
  public:
    virtual ~UpdaterView() = default;

    // The ECU's firmware version ("3.1A"), or "0.0" when its bootloader answered.
    virtual void ShowCurrentVersion(const std::string& text) = 0;
    virtual void ShowProgress(int percent) = 0;

    // The ECU is ready: a file from the command line can be sent, otherwise one must be chosen.
    virtual void EnableStartButton() = 0;
    virtual void EnableChooseFileButton() = 0;

    // Success: the message box of texts 1008 and 1007, then the dialog closes. Reported once per update.
    virtual void ReportSuccess() = 0;

    // Failure: the firmware file has been forgotten; the message box of texts 1010 and 1009, both version
    // fields empty, progress 0. The probe has already started again.
    virtual void ReportFailure() = 0;

    // The last record was answered, but something on the line did not look like the protocol, so the image
    // cannot be confirmed: the dialog says the line was noisy and offers to update again at once (Start). The
    // firmware file is kept, from its first record, and the probe has started again.
    virtual void ReportUnconfirmed() = 0;
};

}  // namespace k42
