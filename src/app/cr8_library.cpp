// The main window's part in the configuration library: opening its window and handing it the ECU, the VIN
// the OBD adapter read, File > Open's way of loading a file and the compare view.
#include <QScreen>

#include "app/cr8_dlg.hpp"
#include "app/library_window.hpp"
#include "app/obd_session.hpp"
#include "app/window_files.hpp"
#include "files/config_file.hpp"
#include "look/window_fit.hpp"

namespace k42::app {

LibraryWindow* CR8Dlg::libraryWindow() const {
    return libraryWindow_;
}

// Creates the library window on first use and fills it again with Reload on later calls. The hooks
// capture this window and query the session, the files and the OBD adapter when they are called,
// so their answers follow the link as it is then, not as it was when the window opened.
void CR8Dlg::OnLibrary() {
    if (!libraryWindow_) {
        LibraryWindowHooks hooks;
        hooks.workingDirectory = platform_.workingDirectory;
        hooks.text = [this](std::string_view key, const QString& own) { return tables_.Named(key, own); };
        hooks.ecuRead = [this] { return session_->synchronised(); };
        hooks.ecuConfiguration = [this] {
            const FirmwareVersion& fw = session_->firmware();
            // The work image is encoded together with the firmware version of the session, in the
            // form of a configuration file.
            return EncodeConfigFile({fw.major, fw.minor, fw.letter}, session_->workImage());
        };
        hooks.vin = [this] { return obd_->vin(); };
        hooks.sendToEcu = [this](const std::filesystem::path& file) {
            // Checked at the moment of sending, since the link may have gone after the library
            // window last asked; then nothing is sent.
            if (session_->synchronised()) files_->OpenConfigFile(file, true);
        };
        hooks.openOffline = [this](const std::filesystem::path& file) {
            // A file is opened offline only while no ECU is connected; otherwise the fitter is
            // told to disconnect first.
            if (!session_->flags().Test(LinkFlag::Connected)) {
                OpenOffline(file);
                return;
            }
            ShowMessage(
                tables_
                    .Named("OfflineWhileConnected",
                           QStringLiteral("控制器已连接：请先断开连接（端口 > 断开）再离线打开配置。"))
                    .toStdString(),
                tables_.Named("OfflineCaption", QStringLiteral("离线工作")).toStdString(),
                MessageIcon::Information, MessageButtons::Ok);
        };
        hooks.compare = [this](const std::filesystem::path& left, const QString& leftName,
                               const std::filesystem::path& right, const QString& rightName) {
            // Both files must pass before anything is shown. If the left one fails, the right one
            // is not read.
            const auto leftBlocks = files_->CheckedConfigBlocks(left, false);
            if (!leftBlocks) return;
            const auto rightBlocks = files_->CheckedConfigBlocks(right, false);
            if (!rightBlocks) return;
            files_->ShowCompare(*leftBlocks, leftName, *rightBlocks, rightName);
        };
        libraryWindow_ = new LibraryWindow(std::move(hooks), this);
        // Shown before fitting, so that the window is on a screen whose free area can be asked
        // for.
        libraryWindow_->show();
        if (const QScreen* area = libraryWindow_->screen())
            look::FitWindowInside(*libraryWindow_, area->availableGeometry());
    } else {
        libraryWindow_->Reload();
    }
    libraryWindow_->show();
    libraryWindow_->raise();
    libraryWindow_->activateWindow();
}

}  // namespace k42::app
