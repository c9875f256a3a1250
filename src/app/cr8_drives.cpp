// The main window's part in fitting the MAP from recorded drives: opening the view and handing it the link,
// the backup and the MAP page.
#include <QScreen>

#include "app/cr8_dlg.hpp"
#include "app/drives_view.hpp"
#include "app/window_files.hpp"
#include "look/file_choice.hpp"
#include "look/window_fit.hpp"
#include "model/table_edit_history.hpp"
#include "pages/dialog_map.hpp"
#include "scope/dialog_scope.hpp"

namespace k42::app {

DrivesView* CR8Dlg::drivesView() const {
    return drivesView_;
}

void CR8Dlg::OnDrivesFit() {
    if (!drivesView_) {
        DrivesViewPlatform view{*session_};
        view.chooseRecordings = [this]() -> std::vector<std::filesystem::path> {
            const QStringList filters{look::FileFilter(scopeTexts_.recordingFiles, QStringLiteral("*.csv")),
                                      look::FileFilter(scopeTexts_.allFiles, QStringLiteral("*"))};
            const auto chosen = look::ChooseFile(drivesView_, platform_.workingDirectory / recording::kFolder,
                                                 filters, look::FileChoiceMode::Open);
            if (!chosen) return {};
            return {*chosen};
        };
        view.recordingsJustMade = [this]() -> std::vector<std::filesystem::path> {
            if (!scopeDialog_) return {};
            return scopeDialog_->recordingsMade();
        };
        view.backUp = [this] { return files_->BackUpEcuConfiguration(); };
        // One step of the MAP page's undo too, so its Ctrl+Z takes the fit back like any edit.
        view.tablesChanged = [this](const MapTable& before) {
            TableState state = TableState::Of(session_->workImage());
            state.map = before;
            mapPage_->history().Record(state, session_->workImage());
            mapPage_->ShowTable();
        };
        view.showMessage = [this](const QString& text, const QString& caption) {
            ShowMessage(text.toStdString(), caption.toStdString(), MessageIcon::Information,
                        MessageButtons::Ok);
        };
        view.text = [this](std::string_view key, const QString& own) { return tables_.Named(key, own); };
        drivesView_ = new DrivesView(std::move(view), this);
        drivesView_->show();
        if (const QScreen* area = drivesView_->screen())
            look::FitWindowInside(*drivesView_, area->availableGeometry());
    } else {
        drivesView_->Refit();
    }
    drivesView_->show();
    drivesView_->raise();
    drivesView_->activateWindow();
}

}  // namespace k42::app
