/*
 * Asks for a short code in one or two edits and waits for the answer while events go on being
 * handled. AskWithPasswordDialog shows a dialog and runs a nested loop until it finishes, is
 * destroyed or the application quits. In between, accept turns the typed text into enteredCode_
 * and reject sets it to zero; the code is read before the dialog is deleted.
 */
#include "app/dialog_password.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace k42::app {

namespace {

constexpr int kMaxCharacters = 4;

// The id becomes the object name, by which AskWithPasswordDialog finds the first edit.
QLineEdit* PasswordEdit(int id, bool masked, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setMaxLength(kMaxCharacters);
    if (masked) {
        edit->setEchoMode(QLineEdit::Password);
        // The style property takes a character code; 42 is "*".
        edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    }
    return edit;
}

// The built-in text steps in only when none is given; a text that is given but empty is shown
// empty.
QLabel* Label(int id, const std::optional<QString>& text, const char* ownText, QWidget* parent) {
    auto* label = new QLabel(text.value_or(QString::fromUtf8(ownText)), parent);
    label->setObjectName(QString::number(id));
    return label;
}

QPushButton* OkButton(const std::optional<QString>& text, QDialog* dialog) {
    auto* ok = new QPushButton(text.value_or(QStringLiteral("确定")), dialog);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    // QDialog::accept is virtual, so the click runs the override of the dialog at hand.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    return ok;
}

// What the edit holds, whatever was typed or pasted: its first four UTF-16 units, each cut to 8 bits.
PasswordCode CodeOf(const QLineEdit* edit) {
    // The view below points into this string, so it needs a name that lives until the call
    // returns.
    const QString text = edit->text();
    return EnteredCodeFromText(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                   static_cast<std::size_t>(text.size())));
}

}  // namespace

// With CustomizeWindowHint the window gets only the title bar parts listed here, the title and the
// close button.
DialogPassword::DialogPassword(bool masked, const std::optional<QString>& labelText,
                               const std::optional<QString>& okText, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("DialogPassword"));
    setWindowTitle(QStringLiteral("Password"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(Label(kLabelId, labelText, "请输入密码:", this), 0, 0);
    edit_ = PasswordEdit(kEditId, masked, this);
    layout->addWidget(edit_, 0, 1);
    layout->addWidget(OkButton(okText, this), 1, 1, Qt::AlignRight);
}

void DialogPassword::accept() {
    // Stored before the base call, which sends finished, so a slot on that signal already reads
    // the new code.
    enteredCode_ = CodeOf(edit_);
    QDialog::accept();
}

void DialogPassword::reject() {
    enteredCode_ = {};
    QDialog::reject();
}

DialogPasswordFac::DialogPasswordFac(OkRule onOk, const std::optional<QString>& labelText,
                                     const std::optional<QString>& againText,
                                     const std::optional<QString>& okText, QWidget* owner)
    : QDialog(owner), onOk_(std::move(onOk)) {
    setObjectName(QStringLiteral("DialogPasswordFac"));
    setWindowTitle(QStringLiteral("Password"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(Label(kLabelId, labelText, "请输入密码:", this), 0, 0);
    first_ = PasswordEdit(kEditId, true, this);
    layout->addWidget(first_, 0, 1);
    layout->addWidget(Label(kAgainLabelId, againText, "请再次输入密码:", this), 1, 0);
    second_ = PasswordEdit(kAgainEditId, true, this);
    layout->addWidget(second_, 1, 1);
    layout->addWidget(OkButton(okText, this), 2, 1, Qt::AlignRight);
}

// The rule gets both entries and writes the resulting code to its third argument. Unless it
// answers Close, the dialog stays open with both entries and enteredCode_ unchanged.
void DialogPasswordFac::accept() {
    PasswordCode code{};
    // The rules may open message boxes and a confirmation dialog; this dialog may be cancelled meanwhile.
    QPointer<DialogPasswordFac> self(this);
    const auto verdict = onOk_(CodeOf(first_), CodeOf(second_), code);
    // Either the dialog was deleted while the rule ran, and no member may be touched, or it was
    // cancelled, and its zeroed code must stay.
    if (!self || isHidden()) return;
    if (verdict != PasswordPrompts::FactoryOk::Close) return;
    enteredCode_ = code;
    QDialog::accept();
}

void DialogPasswordFac::reject() {
    enteredCode_ = {};
    QDialog::reject();
}

// The dialog has to be created with new, as it is deleted here; the caller must not use the
// pointer afterwards.
template <typename Dialog>
std::optional<PasswordCode> AskWithPasswordDialog(Dialog* dialog) {
    QPointer<Dialog> guard(dialog);
    QEventLoop loop;
    QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    dialog->adjustSize();
    if (QWidget* owner = dialog->parentWidget())
        dialog->move(owner->frameGeometry().center() - dialog->rect().center());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // "1038" is the kEditId of both dialogs, written as an object name.
    if (auto* first = dialog->template findChild<QLineEdit*>(QStringLiteral("1038"))) first->setFocus();
    loop.exec();
    // Destroyed during the wait, for instance along with its owner: there is nothing left to read.
    if (!guard) return std::nullopt;
    // Still open: the application quits, which cancels.
    const bool accepted = !guard->isVisible() && guard->result() == QDialog::Accepted;
    const PasswordCode code = guard->enteredCode();
    guard->hide();
    // Deletion waits until control is back in an event loop, so handlers of the dialog still on
    // the stack can finish.
    guard->deleteLater();
    if (!accepted) return std::nullopt;
    return code;
}

// The template's body is in this file, so each dialog type it serves needs a line here; without
// one its callers do not link.
template std::optional<PasswordCode> AskWithPasswordDialog<DialogPassword>(DialogPassword*);
template std::optional<PasswordCode> AskWithPasswordDialog<DialogPasswordFac>(DialogPasswordFac*);

}  // namespace k42::app
