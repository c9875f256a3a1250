/*
 * Runs the dialog sequence that sets, replaces or clears a stored code, and tells which menu item
 * the resulting mode takes away. The flow works on a copy of the current state: a wrong current
 * code or a cancelled dialog returns it unchanged, clearing resets it inside the dialog's
 * callback, and a new code is written and then read back to choose the mode.
 */
#include "files/manufacturer_password.hpp"

#include <algorithm>

namespace k42 {

namespace {

// Positions in the MessageTexts table; each message is shown with either the warning or the error
// caption.
constexpr std::size_t kWarningCaption = 17;
constexpr std::size_t kErrorCaption = 21;
constexpr std::size_t kWrongPassword = 22;
constexpr std::size_t kEntriesDiffer = 23;
constexpr std::size_t kConfirmationWrong = 24;
constexpr std::size_t kRememberPassword = 27;
constexpr std::size_t kPasswordCleared = 28;

}  // namespace

// The factory mode is tested first and decides alone, even when a code is stored too.
PasswordMenuRemoval MenuRemovalFor(const InstallerCodeState& state) {
    if (state.factoryCodeMode) return PasswordMenuRemoval::ManufacturerPassword;
    if (state.hasStoredCode) return PasswordMenuRemoval::PasswordSetting;
    return PasswordMenuRemoval::None;
}

InstallerCodeState RunManufacturerPassword(const InstallerCodeState& current,
                                           const std::optional<PasswordCode>& factoryCode,
                                           const MessageTexts& messages, PasswordPrompts& prompts,
                                           InstallerCodeStore& store) {
    InstallerCodeState state = current;
    // Esc in this first dialog gives all zero, which is a wrong entry like any other.
    if (state.hasStoredCode && prompts.AskPassword() != state.installerCode) {
        prompts.ShowPasswordMessage(messages[kWrongPassword], messages[kErrorCaption]);
        return state;
    }

    // The callback can run several times while the dialog is open, once per OK. It changes state
    // and store by reference, so it must not be kept beyond this call.
    const PasswordCode entered =
        prompts.AskNewCode([&](const PasswordCode& first, const PasswordCode& second, PasswordCode& code) {
            if (first == PasswordCode{} && second == PasswordCode{}) {
                store.Remove();
                state = InstallerCodeState{};
                // Leaves the entered code blank, so the check after the dialog returns the cleared
                // state and nothing is written.
                code = {};
                prompts.ShowPasswordMessage(messages[kPasswordCleared], messages[kWarningCaption]);
                return PasswordPrompts::FactoryOk::Close;
            }
            if (first != second) {
                prompts.ShowPasswordMessage(messages[kEntriesDiffer], messages[kErrorCaption]);
                return PasswordPrompts::FactoryOk::StayOpen;
            }
            prompts.ShowPasswordMessage(messages[kRememberPassword], messages[kWarningCaption]);
            if (prompts.AskPassword() == first) {
                code = first;
                return PasswordPrompts::FactoryOk::Close;
            }
            prompts.ShowPasswordMessage(messages[kConfirmationWrong], messages[kErrorCaption]);
            return PasswordPrompts::FactoryOk::StayOpen;
        });

    // Cancelled, cleared, or nothing but blanks: nothing is stored.
    if (std::all_of(entered.begin(), entered.end(), [](std::uint8_t b) { return b <= 32; })) return state;
    store.Write(entered);
    // What counts is what the store holds now: a store that cannot be written leaves the earlier code.
    return SelectInstallerCodeMode(store.Read(), factoryCode);
}

}  // namespace k42
