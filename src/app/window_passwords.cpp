#include "app/window_passwords.hpp"

#include <QAction>

#include "app/dialog_password.hpp"
#include "app/language_tables.hpp"
#include "app/main_menu.hpp"
#include "link/link_session.hpp"
#include "pages/dialog_texts.hpp"
#include "platform/installer_code_settings.hpp"

namespace k42::app {

bool ConnectionFreeForCommand(const LinkSession& session) {
    return session.flags().Test(LinkFlag::Connected) && !session.passwordDialogOpen();
}

WindowPasswords::WindowPasswords(QWidget& window, LinkSession& session, MainMenu& menu,
                                 const LanguageTables& tables, const MessageTexts& messages,
                                 ShowInformation showInformation)
    : window_(window),
      session_(session),
      menu_(menu),
      tables_(tables),
      messages_(messages),
      showInformation_(std::move(showInformation)) {}

WindowPasswords::~WindowPasswords() = default;

void WindowPasswords::Start(InstallerCodeStore* store, const std::filesystem::path& workingDirectory) {
    codeStore_ = store;
    if (!codeStore_) {
        userCodeStore_ = std::make_unique<platform::InstallerCodeSettings>();
        codeStore_ = userCodeStore_.get();
    }
    factoryCode_ = ReadFactoryCode(workingDirectory / "Config.ini");
    ApplyInstallerCode(SelectInstallerCodeMode(codeStore_->Read(), factoryCode_));
}

// Password setting (32802): the code typed in plain sight is set into the ECU. Esc and the close box change
// nothing; an empty entry confirmed with OK clears the ECU's password, and the fitter is told so.
void WindowPasswords::OnPasswordSetting() {
    if (!ConnectionFreeForCommand(session_)) return;
    const std::optional<PasswordCode> entered = AskUserPassword(false);
    // The ECU may have gone, or another password dialog opened, while the fitter typed.
    if (!entered || !ConnectionFreeForCommand(session_)) return;
    const PasswordCode code = PasswordToSet(*entered);
    session_.SetEcuPassword(code);
    if (code == kNoPassword)
        showInformation_(
            tables_
                .Named(
                    "LinkPasswordCleared",
                    QStringLiteral("The ECU's password has been cleared: the ECU opens without a password."))
                .toStdString(),
            menu_.action(command::kPasswordSetting)->text().remove(QLatin1Char('&')).toStdString());
}

void WindowPasswords::OnManufacturerPassword() {
    ApplyInstallerCode(
        RunManufacturerPassword(session_.installerCode(), factoryCode_, messages_, *this, *codeStore_));
}

// The mode goes to the link at once (the next handshake uses it); a menu item taken away stays away until
// the next start, even if the mode changes again.
void WindowPasswords::ApplyInstallerCode(const InstallerCodeState& state) {
    session_.SetInstallerCode(state);
    switch (MenuRemovalFor(state)) {
        case PasswordMenuRemoval::PasswordSetting:
            menu_.Remove(command::kPasswordSetting);
            break;
        case PasswordMenuRemoval::ManufacturerPassword:
            menu_.Remove(command::kManufacturerPassword);
            break;
        case PasswordMenuRemoval::None:
            break;
    }
}

// The handshake's question and the manufacturer-password command's: the masked dialog.
PasswordCode WindowPasswords::AskPassword() {
    return AskUserPassword(true).value_or(PasswordCode{});
}

std::optional<PasswordCode> WindowPasswords::AskUserPassword(bool masked) {
    auto* dialog = new DialogPassword(masked, tables_.DialogText(pages::dialog_text::kPasswordLabel),
                                      tables_.DialogText(pages::dialog_text::kOk), &window_);
    const LinkSession::PasswordDialogScope open(session_, LinkFlag::PasswordDialogOpen);
    return AskWithPasswordDialog(dialog);
}

PasswordCode WindowPasswords::AskNewCode(
    const std::function<FactoryOk(const PasswordCode&, const PasswordCode&, PasswordCode&)>& onOk) {
    auto* dialog = new DialogPasswordFac(onOk, tables_.DialogText(pages::dialog_text::kPasswordLabel),
                                         tables_.DialogText(pages::dialog_text::kPasswordAgainLabel),
                                         tables_.DialogText(pages::dialog_text::kOk), &window_);
    const LinkSession::PasswordDialogScope open(session_, LinkFlag::FactoryDialogOpen);
    return RunPasswordDialog(dialog);
}

void WindowPasswords::ShowPasswordMessage(const std::string& text, const std::string& caption) {
    showInformation_(text, caption);
}

}  // namespace k42::app
