#pragma once

#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/wait_dialog.hpp"
#include "files/ui_texts.hpp"
#include "link/link_view.hpp"

class QWidget;

namespace k42::app {

struct LanguageTables;
class UpdaterHandOver;
class WindowPasswords;

// The link's dialogs view in the configurator: the message boxes over the main window in the current
// language, the search's and the load's wait dialogs, the password question and the updater's hand-over.
//
// Thread: the UI thread.
class LinkDialogs final : public LinkDialogsView {
  public:
    LinkDialogs(QWidget& window, const MessageTexts& messages, const LanguageTables& tables);

    // The passwords and the hand-over hold the link whose dialogs these are: they are attached before the
    // link's timers start.
    void Attach(WindowPasswords& passwords, UpdaterHandOver& updater);
    // Who asks the fitter about held working values beside a newly read ECU (the file commands).
    void OnHeldWork(std::function<void(HeldWorkOffer)> ask) { askHeldWork_ = std::move(ask); }

    // A message box over the window; the answer for Yes/No boxes, Ok otherwise.
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons);
    // Each replaces the one it shows while that is still open.
    void ShowSearchWaitDialog();
    void ShowLoadWaitDialog();
    bool searchWaitDialogShown() const { return searchDialog_ != nullptr; }

    MessageAnswer Tell(const LinkNotice& notice) override;
    void ShowFirmwareMissing(const std::string& port) override;
    void CloseSearchWaitDialog() override;
    void CloseLoadWaitDialog() override;
    std::array<std::uint8_t, 4> AskPassword() override;
    void RunUpdater(const std::string& port, const std::string& firmwareFile) override;
    void ConfigDownloadEnded(DownloadOutcome outcome, std::uint8_t refusedWriteCode) override;
    void OfferHeldWork(HeldWorkOffer offer) override;

  private:
    QWidget& window_;
    const MessageTexts& messages_;
    const LanguageTables& tables_;
    WindowPasswords* passwords_ = nullptr;
    UpdaterHandOver* updater_ = nullptr;
    std::function<void(HeldWorkOffer)> askHeldWork_;
    QPointer<WaitDialog> searchDialog_;
    QPointer<WaitDialog> loadDialog_;
};

}  // namespace k42::app
