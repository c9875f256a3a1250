#include "app/dialog_err_cod.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialog_units.hpp"

namespace k42::app {

namespace {

constexpr int kTemplateWidthDu = 259;
constexpr int kTemplateHeightDu = 253;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

DialogErrCod::DialogErrCod(std::atomic<bool>& clearCodesRequested, std::atomic<bool>& codesDialogClosed,
                           QWidget* owner)
    : QDialog(owner), clearCodesRequested_(clearCodesRequested), codesDialogClosed_(codesDialogClosed) {
    setObjectName(QStringLiteral("DialogErrCod"));
    setWindowTitle(QStringLiteral("OBD故障码"));
    auto* layout = new QVBoxLayout(this);
    list_ = new QPlainTextEdit(this);
    list_->setObjectName(QString::number(kCodeListId));
    list_->setReadOnly(true);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    clear_ = new QPushButton(QStringLiteral("清除"), this);
    clear_->setObjectName(QString::number(kClearId));
    clear_->setDefault(true);
    exit_ = new QPushButton(QStringLiteral("退出"), this);
    exit_->setObjectName(QString::number(kExitId));
    exit_->setAutoDefault(false);
    connect(clear_, &QPushButton::clicked, this, &DialogErrCod::accept);
    connect(exit_, &QPushButton::clicked, this, &DialogErrCod::reject);
    buttons->addStretch();
    buttons->addWidget(clear_);
    buttons->addWidget(exit_);
    layout->addLayout(buttons);

    // The template's size at most; on a smaller free area (a laptop at a larger scale) the dialog shrinks
    // to it and the list, which scrolls by itself, shows fewer lines. The layout keeps the least size that
    // shows the buttons whole.
    const DialogUnits units(font(), logicalDpiY());
    const QSize templateSize(units.x(kTemplateWidthDu), units.y(kTemplateHeightDu));
    setMaximumSize(templateSize);
    resize(templateSize);
}

void DialogErrCod::SetTexts(const std::array<std::string, 4>& texts) {
    setWindowTitle(Text(texts[0]));
    clear_->setText(Text(texts[1]));
    exit_->setText(Text(texts[2]));
}

// The list's line ends are "\r\n"; the edit shows one line per code.
void DialogErrCod::ShowCodeList(const std::string& text) {
    QString shown = Text(text);
    shown.remove(QLatin1Char('\r'));
    list_->setPlainText(shown);
}

QString DialogErrCod::codeList() const { return list_->toPlainText(); }

// Typed characters never reach the list; Enter clears (the default button), Esc leaves.
void DialogErrCod::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            QDialog::keyPressEvent(event);
            return;
        default:
            event->accept();
    }
}

void DialogErrCod::SetClearQuestion(const QString& text, const QString& caption) {
    clearQuestion_ = text;
    clearCaption_ = caption;
}

// Clearing is asked for once the fitter confirmed it; the dialog stays until the fitter leaves it.
void DialogErrCod::accept() {
    QMessageBox box(QMessageBox::Question, clearCaption_, clearQuestion_, QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes && isVisible()) clearCodesRequested_.store(true);
}

void DialogErrCod::reject() {
    hide();
    codesDialogClosed_.store(true);
}

}  // namespace k42::app
