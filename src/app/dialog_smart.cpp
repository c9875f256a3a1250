/*
 * Lays out a display-only dialog whose widgets carry numeric control ids as object names, and
 * fills it from values pushed in through the Show methods. The constructor gives every control a
 * built-in text; SetTexts later replaces these and keeps the array, from which ShowSmartMessage
 * picks its message by key. ResetSmartDialog brings the value boxes, bars and stale marking back
 * to their starting state and is also the constructor's last step. The exit button, Esc and
 * closing the window all end in reject, which hides the dialog, raises the shared stop flag and
 * emits left.
 */
#include "app/dialog_smart.hpp"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/dialog_units.hpp"
#include "files/ui_texts.hpp"
#include "look/window_fit.hpp"

namespace k42::app {

namespace {

// Both sizes are in dialog units and become pixels through DialogUnits. With an em of 12 pixels (9
// pt at 96 dpi) the body is (399 * 12 + 4) / 8 = 599 pixels wide and (244 * 12 + 4) / 8 = 366
// high.
constexpr int kTemplateWidthDu = 399;
constexpr int kTemplateHeightDu = 244;
constexpr int kMessagePoints = 12;
constexpr int kValuePoints = 10;
// The key that belongs to entry 0 of the text array; a message's entry is its key minus this
// number.
constexpr int kFirstMessageKey = 1200;
// SmartTexts entries of the dialog's own texts.
constexpr std::size_t kCaption = 0;
constexpr std::size_t kExitText = 1;
constexpr std::size_t kObdGroupText = 2;
// Four entries in a row, 3 to 6, in the order of obdLabels_.
constexpr std::size_t kFirstObdLabelText = 3;
constexpr std::size_t kFrontSensorText = 7;
constexpr std::size_t kRearSensorText = 8;
constexpr std::size_t kProgressGroupText = 9;
// Three entries in a row, 10 to 12, in the order low, middle, high.
constexpr std::size_t kFirstRangeText = 10;

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// The box belongs to its parent, which deletes it. It takes no focus, so keys are not caught by a
// box but reach the dialog's own key handling.
QLineEdit* ValueBox(int id, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::number(id));
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    QFont font = box->font();
    font.setPointSize(kValuePoints);
    box->setFont(font);
    return box;
}

QLabel* IdLabel(int id, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::number(id));
    return label;
}

}  // namespace

// The flag is held by reference, so it must outlive the dialog. All widgets get a parent here and
// are deleted with the dialog; the member pointers own nothing.
DialogSmart::DialogSmart(std::atomic<bool>& smartStopRequested, QWidget* owner)
    : QDialog(owner), smartStopRequested_(smartStopRequested) {
    setObjectName(QStringLiteral("DialogSmart"));
    setWindowTitle(QStringLiteral("智能标定模式"));
    const DialogUnits units(font(), logicalDpiY());

    // The template's controls lie on a body of the template's size. Where the screen's free area is smaller
    // (a laptop at a larger scale) the dialog shrinks and the body scrolls; where it fits, the scroll area
    // is exactly the body and shows no scroll bars.
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    message_ = IdLabel(kMessageId, QString(), body);
    QFont messageFont = message_->font();
    messageFont.setPointSize(kMessagePoints);
    message_->setFont(messageFont);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    // A minimum height keeps room for a wrapped message, so the groups below do not move up when
    // the line is short or empty.
    message_->setMinimumHeight(units.y(30));
    layout->addWidget(message_);

    auto* middle = new QHBoxLayout;
    progressGroup_ = new QGroupBox(QStringLiteral("完成进度"), body);
    progressGroup_->setObjectName(QString::number(kProgressGroupId));
    auto* ranges = new QGridLayout(progressGroup_);
    const char* rangeTexts[] = {"低转速区间", "中转速区间", "高转速区间"};
    for (int i = 0; i < 3; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        rangeLabels_[slot] =
            IdLabel(kFirstRangeLabelId + i, QString::fromUtf8(rangeTexts[i]), progressGroup_);
        progress_[slot] = new QProgressBar(progressGroup_);
        progress_[slot]->setObjectName(QString::number(kFirstProgressId + i));
        progress_[slot]->setRange(0, 100);
        ranges->addWidget(rangeLabels_[slot], i, 0);
        ranges->addWidget(progress_[slot], i, 1);
    }
    middle->addWidget(progressGroup_, 1);

    obdGroup_ = new QGroupBox(QStringLiteral("OBD II"), body);
    obdGroup_->setObjectName(QString::number(kObdGroupId));
    auto* obd = new QGridLayout(obdGroup_);
    const char* obdTexts[] = {"发动机转速:", "发动机状态:", "短期修正:", "长期修正:"};
    for (int i = 0; i < 4; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        obdLabels_[slot] = IdLabel(kFirstObdLabelId + i, QString::fromUtf8(obdTexts[i]), obdGroup_);
        obdValues_[slot] = ValueBox(kFirstObdValueId + i, obdGroup_);
        obd->addWidget(obdLabels_[slot], i, 0);
        // The value spans columns 1 and 2, so it is as wide as the two bank columns further down
        // in the same grid.
        obd->addWidget(obdValues_[slot], i, 1, 1, 2);
    }
    // The cell-learning boxes under the bank columns: front sensors 1087 / 1088, rear sensors 1089 / 1090.
    obd->addWidget(new QLabel(QStringLiteral("Bank1:"), obdGroup_), 4, 1);
    obd->addWidget(new QLabel(QStringLiteral("Bank2:"), obdGroup_), 4, 2);
    for (int i = 0; i < 4; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        learningValues_[slot] = ValueBox(kFirstLearningValueId + i, obdGroup_);
        // Row 5 holds the front sensors and row 6 the rear ones, column 1 is Bank1 and column 2
        // Bank2. For i = 2 (id 1089) this gives row 6, column 1: the rear sensor of Bank1.
        obd->addWidget(learningValues_[slot], 5 + i / 2, 1 + i % 2);
    }
    // Labels 1135 and 1137 both name the front sensors, 1136 and 1138 the rear ones; one row label each.
    for (int i = 0; i < 4; ++i) {
        const bool front = i % 2 == 0;
        sensorLabels_[static_cast<std::size_t>(i)] = IdLabel(
            kFirstSensorLabelId + i, front ? QStringLiteral("前氧") : QStringLiteral("后氧"), obdGroup_);
    }
    obd->addWidget(sensorLabels_[0], 5, 0);
    obd->addWidget(sensorLabels_[1], 6, 0);
    // These two are in no layout and would otherwise lie over the group's corner. They still exist
    // because SetTexts writes to all four labels.
    sensorLabels_[2]->hide();
    sensorLabels_[3]->hide();
    middle->addWidget(obdGroup_, 1);
    layout->addLayout(middle, 1);

    // The note stands in the button row, whose width it has to itself: the OBD group is full at the
    // template's size, and a note inside it pushed its lowest rows out of the dialog. Its place is kept
    // while it is hidden, so nothing moves when it comes and goes.
    auto* buttons = new QHBoxLayout;
    staleNote_ = new QLabel(body);
    staleNote_->setObjectName(QStringLiteral("obdStale"));
    staleNote_->setWordWrap(true);
    staleNote_->setStyleSheet(QStringLiteral("color: #b00000"));
    QSizePolicy notePolicy = staleNote_->sizePolicy();
    notePolicy.setRetainSizeWhenHidden(true);
    notePolicy.setHorizontalPolicy(QSizePolicy::Expanding);
    staleNote_->setSizePolicy(notePolicy);
    staleNote_->hide();
    buttons->addWidget(staleNote_, 1);
    exit_ = new QPushButton(QStringLiteral("退出智能标定"), body);
    exit_->setObjectName(QString::number(kExitId));
    // A push button in a QDialog is auto-default unless told otherwise, and Enter would then press
    // it and end the calibration.
    exit_->setAutoDefault(false);
    connect(exit_, &QPushButton::clicked, this, &DialogSmart::reject);
    buttons->addWidget(exit_);
    layout->addLayout(buttons);

    body->setFixedSize(units.x(kTemplateWidthDu), units.y(kTemplateHeightDu));
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("smartScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    // The scroll area must not stretch or squeeze the body: the body keeps its template size and
    // is scrolled when the view is smaller.
    scroller->setWidgetResizable(false);
    scroller->setWidget(body);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroller);
    setFixedSize(body->size());
    setProperty(look::kScrollsToFitProperty, true);
    ResetSmartDialog();
}

// The array is copied into texts_ because ShowSmartMessage looks its messages up there later. The
// message line itself is not touched: a new caption appears in it with the next ResetSmartDialog.
void DialogSmart::SetTexts(const std::array<std::string, 27>& texts) {
    texts_ = texts;
    setWindowTitle(Text(texts_[kCaption]));
    exit_->setText(Text(texts_[kExitText]));
    obdGroup_->setTitle(Text(texts_[kObdGroupText]));
    for (std::size_t i = 0; i < obdLabels_.size(); ++i)
        obdLabels_[i]->setText(Text(texts_[kFirstObdLabelText + i]));
    // Even labels take the front text (entry 7) and odd ones the rear text (entry 8), matching the
    // order in which the constructor made them.
    for (std::size_t i = 0; i < sensorLabels_.size(); ++i)
        sensorLabels_[i]->setText(Text(texts_[i % 2 == 0 ? kFrontSensorText : kRearSensorText]));
    progressGroup_->setTitle(Text(texts_[kProgressGroupText]));
    for (std::size_t i = 0; i < rangeLabels_.size(); ++i)
        rangeLabels_[i]->setText(Text(texts_[kFirstRangeText + i]));
}

// Puts back everything the Show methods change, including the greyed state, so that a new run does
// not start with the marking of an old one. The texts and the wording of the stale note stay.
void DialogSmart::ResetSmartDialog() {
    message_->setText(Text(texts_[kCaption]));
    for (QLineEdit* box : obdValues_) box->clear();
    for (QLineEdit* box : learningValues_) box->clear();
    for (QProgressBar* bar : progress_) {
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    stale_ = false;
    for (QLineEdit* box : obdValues_) box->setEnabled(true);
    staleNote_->hide();
}

void DialogSmart::SetStaleText(const QString& text) {
    staleNote_->setText(text);
}

QString DialogSmart::messageText() const {
    return message_->text();
}

void DialogSmart::ShowSmartMessage(int key, int value) {
    // Key 1210 gives entry 10, and 1226 gives 26, the last one. A key outside 1200 to 1226 is
    // ignored and the message already shown stays.
    const int entry = key - kFirstMessageKey;
    if (entry < 0 || entry >= static_cast<int>(texts_.size())) return;
    message_->setText(Text(FormatNumber(texts_[static_cast<std::size_t>(entry)], value)));
}

// Values and staleness arrive in one call, so the boxes, the note and stale_ always change
// together. A later call with stale false enables the boxes again and hides the note.
void DialogSmart::ShowObdValues(int engineRpm, const std::string& engineState, int shortTrim, int longTrim,
                                bool stale) {
    obdValues_[0]->setText(QString::number(engineRpm));
    obdValues_[1]->setText(Text(engineState));
    obdValues_[2]->setText(QString::number(shortTrim));
    obdValues_[3]->setText(QString::number(longTrim));
    stale_ = stale;
    // Greyed values are the last ones the adapter gave, not the engine's present state.
    for (QLineEdit* box : obdValues_) box->setEnabled(!stale);
    staleNote_->setVisible(stale);
}

// The box order is not the parameter order. By the grid's layout the column goes to front Bank1,
// the filtered trim to front Bank2, the row to rear Bank1 and the countdown to rear Bank2.
void DialogSmart::ShowLearning(int curCol, int curRow, int filteredTrim, int countdown) {
    learningValues_[0]->setText(QString::number(curCol));
    learningValues_[1]->setText(QString::number(filteredTrim));
    learningValues_[2]->setText(QString::number(curRow));
    learningValues_[3]->setText(QString::number(countdown));
}

// The bars run from 0 to 100; QProgressBar leaves its value unchanged when it is given one outside
// its range.
void DialogSmart::ShowRangeProgress(int low, int middle, int high) {
    progress_[0]->setValue(low);
    progress_[1]->setValue(middle);
    progress_[2]->setValue(high);
}

// The dialog only displays: typed characters go nowhere, Enter does nothing, Esc leaves like the button.
void DialogSmart::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // Accepting the key without calling the base class keeps QDialog's own handling of Enter from
    // running.
    event->accept();
}

// QDialog also calls this when a visible dialog is closed by its window frame, so each way out
// passes here. The base class is not called, so neither rejected nor finished is emitted;
// listeners use left. The flag is set before the signal, so a directly connected slot already
// finds it true.
void DialogSmart::reject() {
    hide();
    smartStopRequested_.store(true);
    emit left();
}

}  // namespace k42::app
