#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "files/manufacturer_password.hpp"

class QLineEdit;

namespace k42::app {

// The password dialog (template 171): one edit of at most four characters, shown as "*" unless the
// password-setting command asks to see them, and OK. Esc and the close box cancel. It is modeless: its caller
// runs a nested loop that the dialog ends (RunPasswordDialog), so the link's timers keep running.
//
// Thread: the UI thread.
class DialogPassword : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kLabelId = 1084;
    static constexpr int kEditId = 1038;
    static constexpr int kOkId = 1;

    // labelText, okText: the language file's texts, or nothing for the dialog's own.
    DialogPassword(bool masked, const std::optional<QString>& labelText, const std::optional<QString>& okText,
                   QWidget* owner);
    // The code entered: the low 8 bits of each character typed (at most four); all zero when cancelled.
    const PasswordCode& enteredCode() const { return enteredCode_; }

    void accept() override;
    void reject() override;

  private:
    QLineEdit* edit_ = nullptr;
    PasswordCode enteredCode_{};
};

// The factory password dialog (template 174): the new code twice, both masked, and OK; Esc or the close box
// cancel. OK hands both entries to the manufacturer-password rules, which decide whether it closes.
class DialogPasswordFac : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kLabelId = 1084;
    static constexpr int kAgainLabelId = 1085;
    static constexpr int kEditId = 1038;
    static constexpr int kAgainEditId = 1039;
    static constexpr int kOkId = 1;

    using OkRule =
        std::function<PasswordPrompts::FactoryOk(const PasswordCode&, const PasswordCode&, PasswordCode&)>;

    DialogPasswordFac(OkRule onOk, const std::optional<QString>& labelText,
                      const std::optional<QString>& againText, const std::optional<QString>& okText,
                      QWidget* owner);
    const PasswordCode& enteredCode() const { return enteredCode_; }

    void accept() override;
    void reject() override;

  private:
    OkRule onOk_;
    QLineEdit* first_ = nullptr;
    QLineEdit* second_ = nullptr;
    PasswordCode enteredCode_{};
};

// Shows the dialog centred over its owner with the focus in its first edit, waits in a nested loop until it
// ends (or the application quits), then deletes it. The dialog's code, or nothing when it was cancelled (Esc,
// the close box, the main window closing), which tells an empty entry confirmed with OK from a cancel.
template <typename Dialog>
std::optional<PasswordCode> AskWithPasswordDialog(Dialog* dialog);

// The same, all zero when cancelled.
template <typename Dialog>
PasswordCode RunPasswordDialog(Dialog* dialog) {
    return AskWithPasswordDialog(dialog).value_or(PasswordCode{});
}

}  // namespace k42::app
