/*
 * Words the link's state for three status panes and hands live data to the panel and, once set,
 * the oscilloscope. The last status, port, offline text and versions are kept, because a change in
 * one can alter what another pane says and a resize has to redraw without news from the link.
 */
#include "app/link_status_presenter.hpp"

#include <QDir>
#include <QLabel>

#include "app/language_tables.hpp"
#include "app/live_panel.hpp"
#include "app/status_panes.hpp"
#include "scope/dialog_scope.hpp"

namespace k42::app {

LinkStatusPresenter::LinkStatusPresenter(const StatusTexts& statusTexts, const MessageTexts& messages,
                                         const LanguageTables& tables)
    : statusTexts_(statusTexts), messages_(messages), tables_(tables) {}

void LinkStatusPresenter::Attach(const std::array<QLabel*, 3>& panes, LivePanel& livePanel) {
    panes_ = panes;
    livePanel_ = &livePanel;
}

void LinkStatusPresenter::ShowLinkStatus(LinkStatus status, const std::string& port) {
    // Compared before shown_ is overwritten, so the callback runs once for a direct step from
    // Connected to NotConnected and not when NotConnected is repeated.
    if (status == LinkStatus::NotConnected && shown_ == LinkStatus::Connected && connectionEnded_)
        connectionEnded_();
    shown_ = status;
    shownPort_ = port;
    ShowVersionsPane();
    // The offline file outranks every state except Connected, the running updater included.
    if (!offlineText_.isEmpty() && status != LinkStatus::Connected) {
        QLabel* pane = panes_[0];
        const QMargins margins = pane->contentsMargins();
        // Room left for the text: a pane 200 wide with contents margins of 2 on each side and a
        // label margin of 1 leaves 200 - 2 - 2 - 2 = 194.
        const int width = pane->width() - margins.left() - margins.right() - 2 * pane->margin();
        pane->setText(
            ElidePartToFit(QStringLiteral("   ") + offlineText_, offlineName_, pane->fontMetrics(), width));
        return;
    }
    if (status == LinkStatus::UpdaterRunning) {
        panes_[0]->setText(
            QStringLiteral("   ") +
            tables_.Named("LinkUpdaterRunning", QStringLiteral("The firmware updater is running")));
        return;
    }
    panes_[0]->setText(QString::fromStdString(WordLinkStatus(statusTexts_, messages_, status, port)));
}

void LinkStatusPresenter::ShowOffline(const QString& fileText, const std::filesystem::path& file) {
    offlineText_ = fileText;
    offlineName_ = fileText.isEmpty() ? QString() : QString::fromStdString(file.filename().string());
    panes_[0]->setToolTip(
        fileText.isEmpty() ? QString() : QDir::toNativeSeparators(QString::fromStdString(file.string())));
    ShowVersionsPane();
}

// Replaying the stored status cannot run the connection callback, since the old and new states are
// equal.
void LinkStatusPresenter::PanesResized() {
    if (!offlineText_.isEmpty()) ShowLinkStatus(shown_, shownPort_);
}

void LinkStatusPresenter::ShowVersions(const std::optional<EcuVersions>& versions) {
    versions_ = versions;
    ShowVersionsPane();
}

void LinkStatusPresenter::ShowVersionsPane() {
    // Null until Attach; versions that arrive earlier stay stored.
    if (!panes_[1]) return;
    if (!versions_ && !offlineText_.isEmpty() && shown_ == LinkStatus::NoEcuFound) {
        panes_[1]->setText(tables_.Named("OfflineNoEcuFound",
                                         QStringLiteral("没有找到燃气ECU：端口 > 自动搜索 可再次查找")));
        return;
    }
    panes_[1]->setText(QString::fromStdString(WordVersions(statusTexts_, versions_)));
}

void LinkStatusPresenter::ShowConnectionTime(std::optional<int> seconds) {
    panes_[2]->setText(QString::fromStdString(WordConnectionTime(seconds)));
}

void LinkStatusPresenter::ShowLiveData(const LiveData& live) {
    livePanel_->ShowLiveData(live);
    if (scope_) scope_->AddLiveData(live);
}

void LinkStatusPresenter::UpdateLeds(std::uint8_t statusBits) {
    livePanel_->UpdateLeds(statusBits);
}

}  // namespace k42::app
