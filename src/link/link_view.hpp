#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "files/link_words.hpp"
#include "link/held_work.hpp"
#include "model/live_data.hpp"

namespace k42 {

// What the link tells the world around it (the main window and its pages, or a headless front end), by
// concern. The link reports what happened, with its data; the front end picks the words (link_words.hpp),
// boxes and formats. Every call has a do-nothing default so a front end implements only what it shows.
//
// Thread: all calls come on the UI thread, from inside the link's ticks. The blocking calls (Tell,
// AskPassword, RunUpdater) run nested event loops, during which the ticks keep running.

// The pages show the working values of a section that has just been taken from the ECU, and the controls
// that depend on what the ECU reports.
class LinkPagesView {
  public:
    virtual ~LinkPagesView() = default;

    virtual void ShowRecordA() {}
    virtual void ShowRecordD() {}
    virtual void RefreshReducerGrid() {}
    virtual void RefreshGasGrid() {}
    virtual void RefreshMapPiece(std::uint8_t /*readCode*/) {}
    virtual void RefreshMapGrid() {}
    // The level voltages were taken from the ECU after a sensor type change.
    virtual void ShowLevelVoltages() {}

    virtual void ApplyMapTableState(bool /*mapTableEnabled*/, bool /*oldFirmware*/) {}
    virtual void ApplyRecordDFeatures(bool /*accelAndAsyncAvailable*/, bool /*fuelAssistAvailable*/) {}
    virtual void ApplyGasSensorState(bool /*present*/) {}
    virtual void ResetInjectorButtons() {}

    // Automatic calibration status: the language key of the status text and the progress 0 .. 10.
    virtual void ShowCalibrationStatus(const std::string& /*textKey*/, int /*progress*/) {}
    virtual void EnableCalibrationStart() {}
};

// The status bar and the live values: the link's state, the ECU's versions, the connection time, the LEDs.
class LinkStatusView {
  public:
    virtual ~LinkStatusView() = default;

    // port names the port for LinkStatus::PortNoAccess.
    virtual void ShowLinkStatus(LinkStatus, const std::string& /*port*/) {}
    // Nothing while the versions are not to be shown.
    virtual void ShowVersions(const std::optional<EcuVersions>&) {}
    // Seconds since the ECU answered first; nothing while not connected.
    virtual void ShowConnectionTime(std::optional<int> /*seconds*/) {}
    virtual void ShowLiveData(const LiveData&) {}
    virtual void UpdateLeds(std::uint8_t /*statusBits*/) {}
};

// What the fitter is told or asked, and the dialogs the link opens or closes.
class LinkDialogsView {
  public:
    virtual ~LinkDialogsView() = default;

    // Tells the fitter, or asks (LinkNotice::Kind::AskUseSoftwareVersion: Yes or No).
    virtual MessageAnswer Tell(const LinkNotice& notice) {
        return notice.kind == LinkNotice::Kind::AskUseSoftwareVersion ? MessageAnswer::No : MessageAnswer::Ok;
    }
    // In place of the no-ECU warning, on the port where the search last found the ECU's bootloader: its
    // firmware must be written again.
    virtual void ShowFirmwareMissing(const std::string& /*port*/) {}
    virtual void CloseSearchWaitDialog() {}
    virtual void CloseLoadWaitDialog() {}

    // Asks the user for the ECU password (the lock is held meanwhile); all zero when cancelled.
    virtual std::array<std::uint8_t, 4> AskPassword() { return {}; }
    // Starts the firmware updater for the port (and a firmware file name, possibly empty) and waits for it.
    virtual void RunUpdater(const std::string& /*port*/, const std::string& /*firmwareFile*/) {}

    // A configuration download has ended; the front end tells the fitter how (WordDownloadEnd).
    virtual void ConfigDownloadEnded(DownloadOutcome, std::uint8_t /*refusedWriteCode*/) {}

    // An ECU has been read in full beside held working values (LinkSession::heldWork) that it cannot simply
    // take: the fitter is asked what becomes of them. Until the front end acts (TakeEcuValues, a download, or
    // a disconnection) nothing is written; a front end that never asks leaves the ECU untouched.
    virtual void OfferHeldWork(HeldWorkOffer) {}
};

// One front end that shows all three concerns (k42ctl's headless view, the tests' recording view).
class LinkView : public LinkPagesView, public LinkStatusView, public LinkDialogsView {};

// The three as the link holds them: each concern may have an implementer of its own (the configurator's
// pages, status bar and dialogs), or one front end shows all three.
struct LinkViews {
    LinkViews(LinkPagesView& pagesView, LinkStatusView& statusView, LinkDialogsView& dialogsView)
        : pages(pagesView), status(statusView), dialogs(dialogsView) {}
    LinkViews(LinkView& all) : pages(all), status(all), dialogs(all) {}

    LinkPagesView& pages;
    LinkStatusView& status;
    LinkDialogsView& dialogs;
};

}  // namespace k42
