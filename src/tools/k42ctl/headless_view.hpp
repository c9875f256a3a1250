#pragma once

#include <functional>
#include <string>
#include <utility>

#include "link/link_view.hpp"
#include "link/port_search.hpp"

namespace k42::ctl {

// The link's view without a window: messages go to stderr in the built-in words, and what the command needs
// to know is handed to the runner through callbacks.
//
// Thread: LinkView calls on the UI thread. SearchView calls come on the search thread and are passed to the
// UI thread by the runner's callbacks.
// What to do about a port that cannot be opened for lack of rights.
inline constexpr const char* kNoAccessHint =
    "add the user to the dialout group (sudo usermod -aG dialout $USER) and log in again";

class HeadlessView final : public LinkView, public SearchView {
  public:
    explicit HeadlessView(MessageTexts messages = {}) : messages_(std::move(messages)) {}

    std::function<void(const LinkNotice&)> onNotice;
    std::function<std::array<std::uint8_t, 4>()> onPassword;
    std::function<void(const LiveData&)> onLiveData;
    std::function<void(DownloadOutcome, std::uint8_t)> onDownloadEnded;
    // Where the configurator's page shows a record; k42ctl settles its values the same way.
    std::function<void()> onShowRecordA;
    std::function<void()> onShowRecordD;
    std::function<void(const std::string& port)> onRememberPort;  // search thread
    std::function<void(const std::string& port)> onBootloader;    // search thread

    MessageAnswer Tell(const LinkNotice& notice) override;
    std::array<std::uint8_t, 4> AskPassword() override { return onPassword(); }
    void ShowLiveData(const LiveData& live) override { onLiveData(live); }
    void ConfigDownloadEnded(DownloadOutcome outcome, std::uint8_t code) override;
    void ShowRecordA() override { onShowRecordA(); }
    void ShowRecordD() override { onShowRecordD(); }

    void CloseSearchWaitDialog() override {}
    void RememberEcuPort(const std::string& deviceName) override { onRememberPort(deviceName); }
    void TellFinding(const LinkNotice& notice) override { Print(WordLinkNotice(messages_, notice)); }
    void RunUpdater(const std::string& port) override { onBootloader(port); }
    void ReportNoAccess(const std::string& port) override;

  private:
    MessageAnswer Print(const WordedMessage& message);

    MessageTexts messages_;
};

}  // namespace k42::ctl
