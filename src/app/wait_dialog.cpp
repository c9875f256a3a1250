/*
 * Builds the frameless wait pop-ups from fixed Kind records, which give the object name and the
 * default text. The constructor keeps the frame's layout in inner_, and AddCancelButton later puts
 * its button there, below the label. The owner ends the wait with Finish.
 */
#include "app/wait_dialog.hpp"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace k42::app {

const WaitDialog::Kind WaitDialog::kComm{"DialogComm", 147, 1044, "正在搜索ECU，请稍等…"};
const WaitDialog::Kind WaitDialog::kLoad{"DialogLoad", 148, 1053, "正在载入配置，请稍等…"};
const WaitDialog::Kind WaitDialog::kSearch{"DialogSearch", 179, 1121, "正在搜索设备，请稍等…"};

WaitDialog::WaitDialog(const Kind& kind, QWidget* owner, const std::optional<QString>& text)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QString::fromUtf8(kind.className));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    auto* label = new QLabel(text.value_or(QString::fromUtf8(kind.text)), frame);
    label->setObjectName(QString::number(kind.textId));
    label->setAlignment(Qt::AlignCenter);
    inner_ = new QVBoxLayout(frame);
    inner_->addWidget(label);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    // 186 x 67 dialog units of the window's font.
    setFixedSize(330, 125);
}

void WaitDialog::AddCancelButton(const QString& text) {
    auto* cancel = new QPushButton(text, this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // With autoDefault on, a focused button would take Enter as a click before the dialog's
    // keyPressEvent sees it.
    cancel->setAutoDefault(false);
    inner_->addWidget(cancel, 0, Qt::AlignHCenter);
    connect(cancel, &QPushButton::clicked, this, [this, cancel] {
        // Disabled before the signal goes out, so one dialog emits cancelled() at most once per
        // button.
        cancel->setEnabled(false);
        emit cancelled();
    });
}

void WaitDialog::Finish() {
    // Hiding does not trigger WA_DeleteOnClose, so deletion is requested separately. It waits for
    // the event loop, which lets a handler of cancelled() call Finish.
    hide();
    deleteLater();
}

void WaitDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace k42::app
