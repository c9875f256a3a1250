#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "files/ui_texts.hpp"
#include "link/link_view.hpp"

class QLabel;

namespace k42::scope {
class DialogScope;
}

namespace k42::app {

struct LanguageTables;
class LivePanel;

// The link's status view in the configurator: the status bar's panes (link state, versions, time connected)
// in the current language, the live panel with its LEDs, and the oscilloscope once it is open.
//
// Thread: the UI thread.
class LinkStatusPresenter final : public LinkStatusView {
  public:
    LinkStatusPresenter(const StatusTexts& statusTexts, const MessageTexts& messages,
                        const LanguageTables& tables);

    // The panes and the live panel are made with the window after the link they show: they are attached
    // before the link's timers start.
    void Attach(const std::array<QLabel*, 3>& panes, LivePanel& livePanel);
    // The oscilloscope, once opened, takes every live reply until the program ends.
    void FeedScope(scope::DialogScope* scope) { scope_ = scope; }
    // While a file is open offline the link's pane names it ("Offline: FILE"), until an ECU answers, with the
    // file's name shortened in the middle when the pane is too narrow and its whole path as the pane's tool
    // tip; an empty text: not offline. A search that found no ECU beside it is said in the versions'
    // pane, which has room.
    void ShowOffline(const QString& fileText, const std::filesystem::path& file);
    // The panes took new widths: a shortened file name is fitted again.
    void PanesResized();
    // Run when a connected ECU's link ends: the next ECU may sit in another car.
    void OnConnectionEnded(std::function<void()> ended) { connectionEnded_ = std::move(ended); }

    void ShowLinkStatus(LinkStatus status, const std::string& port) override;
    void ShowVersions(const std::optional<EcuVersions>& versions) override;
    void ShowConnectionTime(std::optional<int> seconds) override;
    void ShowLiveData(const LiveData& live) override;
    void UpdateLeds(std::uint8_t statusBits) override;

  private:
    void ShowVersionsPane();

    const StatusTexts& statusTexts_;
    const MessageTexts& messages_;
    const LanguageTables& tables_;
    std::array<QLabel*, 3> panes_{};
    LivePanel* livePanel_ = nullptr;
    scope::DialogScope* scope_ = nullptr;
    std::function<void()> connectionEnded_;
    LinkStatus shown_ = LinkStatus::NotConnected;
    QString offlineText_;
    QString offlineName_;
    std::string shownPort_;
    std::optional<EcuVersions> versions_;
};

}  // namespace k42::app
