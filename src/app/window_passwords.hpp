#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "files/manufacturer_password.hpp"
#include "files/ui_texts.hpp"

class QWidget;

namespace k42 {
class LinkSession;
}

namespace k42::app {

struct LanguageTables;
struct MainMenu;

// A command may use the connection while the ECU answers and no password dialog waits for the fitter.
bool ConnectionFreeForCommand(const LinkSession& session);

// The main window's passwords: the installer code's mode at start and the menu item it takes away, the
// password setting and manufacturer password commands, and the password dialogs the link and those commands
// open (parented to the window, which cancels them when it closes).
//
// Thread: the UI thread.
class WindowPasswords final : private PasswordPrompts {
  public:
    using ShowInformation = std::function<void(const std::string& text, const std::string& caption)>;

    WindowPasswords(QWidget& window, LinkSession& session, MainMenu& menu, const LanguageTables& tables,
                    const MessageTexts& messages, ShowInformation showInformation);
    ~WindowPasswords() override;

    // The installer code from its store (nullptr: the user's settings) and the factory code from Config.ini
    // in the working folder; the mode goes to the link for the next handshake.
    void Start(InstallerCodeStore* store, const std::filesystem::path& workingDirectory);
    void OnPasswordSetting();
    void OnManufacturerPassword();
    // The handshake's question: the masked dialog; all zero when cancelled.
    PasswordCode AskPassword() override;

  private:
    PasswordCode AskNewCode(const std::function<FactoryOk(const PasswordCode&, const PasswordCode&,
                                                          PasswordCode&)>& onOk) override;
    void ShowPasswordMessage(const std::string& text, const std::string& caption) override;
    void ApplyInstallerCode(const InstallerCodeState& state);
    // DialogPassword, its edit masked or not: the code entered, nothing when cancelled.
    std::optional<PasswordCode> AskUserPassword(bool masked);

    QWidget& window_;
    LinkSession& session_;
    MainMenu& menu_;
    const LanguageTables& tables_;
    const MessageTexts& messages_;
    ShowInformation showInformation_;
    std::unique_ptr<InstallerCodeStore> userCodeStore_;
    InstallerCodeStore* codeStore_ = nullptr;
    std::optional<PasswordCode> factoryCode_;
};

}  // namespace k42::app
