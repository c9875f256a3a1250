#pragma once

#include <functional>
#include <optional>

#include "files/installer_code.hpp"
#include "files/ui_texts.hpp"

namespace k42 {

// The per-user store of the installer code.
class InstallerCodeStore {
  public:
    virtual ~InstallerCodeStore() = default;
    // Nothing when no code, or a damaged one, is stored.
    virtual std::optional<PasswordCode> Read() = 0;
    virtual void Write(const PasswordCode& code) = 0;
    virtual void Remove() = 0;
};

// What the manufacturer-password command asks of the window: its dialogs and message boxes.
class PasswordPrompts {
  public:
    enum class FactoryOk { StayOpen, Close };

    virtual ~PasswordPrompts() = default;
    // DialogPassword, masked: the entered code, all zero when cancelled.
    virtual PasswordCode AskPassword() = 0;
    // DialogPasswordFac: runs until onOk answers Close (the entered code is then onOk's code) or the user
    // cancels (all zero). onOk gets both entries.
    virtual PasswordCode AskNewCode(
        const std::function<FactoryOk(const PasswordCode& first, const PasswordCode& second,
                                      PasswordCode& entered)>& onOk) = 0;
    virtual void ShowPasswordMessage(const std::string& text, const std::string& caption) = 0;
};

// Which password menu item the mode now in force takes away (the other one stays).
enum class PasswordMenuRemoval { None, PasswordSetting, ManufacturerPassword };

PasswordMenuRemoval MenuRemovalFor(const InstallerCodeState& state);

// The manufacturer-password command (menu 32804): asks for the current code when one is stored, then for a
// new code twice and a confirmation; stores it, clears it (two empty entries) or changes nothing. Returns
// the new state; the caller hands it to the link and removes the menu item it names.
InstallerCodeState RunManufacturerPassword(const InstallerCodeState& current,
                                           const std::optional<PasswordCode>& factoryCode,
                                           const MessageTexts& messages, PasswordPrompts& prompts,
                                           InstallerCodeStore& store);

}  // namespace k42
