/*
 * Shows the vehicle's trouble codes and diagnostics and passes the user's wishes on through three
 * atomic flags, which it only ever sets. Data comes in through ShowCodeList, ShowDiagnostics and
 * ShowCheckTaken; the last two keep a copy in diagnostics_, so that a change of words can draw the
 * texts again. The check button goes off when pressed and comes back with the next
 * ShowDiagnostics. Neither accept nor reject ends the dialog the QDialog way: the first only asks
 * for clearing, the second hides the dialog and reports it closed.
 */
#include "app/dialog_err_cod.hpp"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/dialog_units.hpp"
#include "calib/vehicle_check_file.hpp"

namespace k42::app {

namespace {

// Width and height are in dialog units; the constructor turns them into pixels for the current
// font and screen.
constexpr int kTemplateWidthDu = 259;
constexpr int kTemplateHeightDu = 253;

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QPlainTextEdit* ReadOnlyText(QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return edit;
}

}  // namespace

// The three flags are held by reference, so they have to outlive the dialog.
DialogErrCod::DialogErrCod(std::atomic<bool>& clearCodesRequested, std::atomic<bool>& codesDialogClosed,
                           std::atomic<bool>& checkRequested, std::filesystem::path checksFolder,
                           QWidget* owner)
    : QDialog(owner),
      clearCodesRequested_(clearCodesRequested),
      codesDialogClosed_(codesDialogClosed),
      checkRequested_(checkRequested),
      checksFolder_(std::move(checksFolder)) {
    setObjectName(QStringLiteral("DialogErrCod"));
    setWindowTitle(QStringLiteral("OBD故障码"));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    list_ = ReadOnlyText(tabs_);
    list_->setObjectName(QString::number(kCodeListId));
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    readiness_ = ReadOnlyText(tabs_);
    freeze_ = ReadOnlyText(tabs_);
    vehicle_ = ReadOnlyText(tabs_);
    // The pages have to be added in the order of the Tab enum, because ApplyWords and tabText
    // address them by that index. The titles stay empty until ApplyWords sets them.
    tabs_->addTab(list_, {});
    tabs_->addTab(readiness_, {});
    tabs_->addTab(freeze_, {});
    tabs_->addTab(vehicle_, {});

    auto* checkPage = new QWidget(tabs_);
    auto* checkLayout = new QGridLayout(checkPage);
    check_ = new QPushButton(checkPage);
    // A button with autoDefault takes over Enter while it has the focus; without it Enter stays
    // with the clear button.
    check_->setAutoDefault(false);
    // Stays off until ShowDiagnostics has something to show.
    check_->setEnabled(false);
    checkStatus_ = new QLabel(checkPage);
    checkStatus_->setWordWrap(true);
    beforeLabel_ = new QLabel(checkPage);
    afterLabel_ = new QLabel(checkPage);
    before_ = new QComboBox(checkPage);
    after_ = new QComboBox(checkPage);
    compare_ = new QPushButton(checkPage);
    compare_->setAutoDefault(false);
    comparison_ = ReadOnlyText(checkPage);
    checkLayout->addWidget(check_, 0, 0);
    checkLayout->addWidget(checkStatus_, 0, 1, 1, 2);
    checkLayout->addWidget(beforeLabel_, 1, 0);
    checkLayout->addWidget(before_, 1, 1, 1, 2);
    checkLayout->addWidget(afterLabel_, 2, 0);
    checkLayout->addWidget(after_, 2, 1);
    checkLayout->addWidget(compare_, 2, 2);
    checkLayout->addWidget(comparison_, 3, 0, 1, 3);
    checkLayout->setColumnStretch(1, 1);
    checkLayout->setRowStretch(3, 1);
    tabs_->addTab(checkPage, {});
    layout->addWidget(tabs_, 1);
    // The button goes off before the request is raised, so a second click cannot repeat it while
    // the first is waiting.
    connect(check_, &QPushButton::clicked, this, [this] {
        check_->setEnabled(false);
        checkRequested_.store(true);
    });
    connect(compare_, &QPushButton::clicked, this, &DialogErrCod::CompareChosenChecks);
    // Has to come after the pages and their widgets exist, since it writes to them; words_ still
    // holds its default values here.
    ApplyWords();

    auto* buttons = new QHBoxLayout;
    clear_ = new QPushButton(QStringLiteral("清除"), this);
    clear_->setObjectName(QString::number(kClearId));
    clear_->setDefault(true);
    exit_ = new QPushButton(QStringLiteral("退出"), this);
    exit_->setObjectName(QString::number(kExitId));
    exit_->setAutoDefault(false);
    // Both connections reach the overrides below, so the clear button asks its question and leaves
    // the dialog open.
    connect(clear_, &QPushButton::clicked, this, &DialogErrCod::accept);
    connect(exit_, &QPushButton::clicked, this, &DialogErrCod::reject);
    buttons->addStretch();
    buttons->addWidget(clear_);
    buttons->addWidget(exit_);
    layout->addLayout(buttons);

    // The template's height, and half as wide again for the diagnostics tabs' rows, at most; on a smaller
    // free area (a laptop at a larger scale) the dialog shrinks to it and the lists, which scroll by
    // themselves, show fewer lines. The layout keeps the least size that shows the buttons whole.
    const DialogUnits units(font(), logicalDpiY());
    // If the template width comes to 400 pixels, the dialog may be 600 wide; the height is taken
    // as it is.
    const QSize largest(units.x(kTemplateWidthDu) * 3 / 2, units.y(kTemplateHeightDu));
    setMaximumSize(largest);
    resize(largest);
}

void DialogErrCod::SetDiagnosticsWords(const DiagnosticsWords& words) {
    words_ = words;
    ApplyWords();
    // The diagnostics texts contain words of the old language and are built again from the kept
    // copy. The argument is that copy itself, so ShowDiagnostics assigns it to itself.
    if (diagnostics_) ShowDiagnostics(*diagnostics_);
}

void DialogErrCod::ApplyWords() {
    tabs_->setTabText(kCodesTab, Text(words_.tabCodes));
    tabs_->setTabText(kReadinessTab, Text(words_.tabReadiness));
    tabs_->setTabText(kFreezeTab, Text(words_.tabFreeze));
    tabs_->setTabText(kVehicleTab, Text(words_.tabVehicle));
    tabs_->setTabText(kCheckTab, Text(words_.tabCheck));
    check_->setText(Text(words_.checkButton));
    compare_->setText(Text(words_.compareButton));
    beforeLabel_->setText(Text(words_.before));
    afterLabel_->setText(Text(words_.after));
}

QString DialogErrCod::tabText(Tab tab) const {
    return tabs_->tabText(tab);
}

void DialogErrCod::ShowDiagnostics(const VehicleCheck& diagnostics) {
    diagnostics_ = diagnostics;
    readiness_->setPlainText(Text(ReadinessText(diagnostics.readiness, words_)));
    freeze_->setPlainText(Text(FreezeFramesText(diagnostics.freezeFrames, words_)));
    vehicle_->setPlainText(Text(VehicleText(diagnostics.vin, diagnostics.permanentCodes, words_)));
    // Diagnostics may arrive after the dialog was left; the button then stays off, as reject has
    // set it.
    check_->setEnabled(isVisible());
    ListChecks();
}

// An empty error means the check was saved, and the status line names its path; otherwise it gives
// the error. The diagnostics are shown in both cases.
void DialogErrCod::ShowCheckTaken(const VehicleCheck& check, const std::string& savedPath,
                                  const std::string& error) {
    checkStatus_->setText(Text(error.empty() ? WithValue(words_.checkSaved, savedPath)
                                             : WithValue(words_.checkNotSaved, error)));
    ShowDiagnostics(check);
    // ShowDiagnostics has just listed the checks again, oldest first, so the last entry is the
    // newest and becomes the "after" choice.
    if (error.empty() && after_->count() > 0) after_->setCurrentIndex(after_->count() - 1);
}

// The kept checks, oldest first (their names carry the time), each chosen by its file name.
void DialogErrCod::ListChecks() {
    // QDir::Time alone puts the newest first; Reversed turns that round. The index arithmetic here
    // and in ShowCheckTaken depends on this order.
    const QStringList names =
        QDir(QString::fromStdString(checksFolder_.string()))
            .entryList({QStringLiteral("check-*.txt")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (QComboBox* choice : {before_, after_}) {
        // Refilling drops the selection, so the name is remembered and chosen again if its file is
        // still there; otherwise the box stands on its first entry.
        const QString chosen = choice->currentText();
        choice->clear();
        choice->addItems(names);
        if (names.contains(chosen)) choice->setCurrentText(chosen);
    }
    // After the first filling both boxes stand on the same entry, which would compare a check with
    // itself. With four checks this picks indexes 2 and 3; with a single one both stay on it.
    if (before_->currentText() == after_->currentText() && after_->count() > 1) {
        before_->setCurrentIndex(after_->count() - 2);
        after_->setCurrentIndex(after_->count() - 1);
    }
}

// Reads both files anew at each press. If either cannot be read its error replaces the comparison,
// that of the "before" check first.
void DialogErrCod::CompareChosenChecks() {
    if (before_->currentText().isEmpty() || after_->currentText().isEmpty()) return;
    const auto read = [this](const QComboBox& choice) {
        return ReadVehicleCheck(checksFolder_ / choice.currentText().toStdString());
    };
    const ParsedVehicleCheck before = read(*before_);
    const ParsedVehicleCheck after = read(*after_);
    if (!before.check || !after.check) {
        comparison_->setPlainText(Text(before.check ? after.error : before.error));
        return;
    }
    comparison_->setPlainText(Text(ComparisonText(*before.check, *after.check, words_)));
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

QString DialogErrCod::codeList() const {
    return list_->toPlainText();
}

// Typed characters never reach the list; Enter clears (the default button), Esc leaves.
void DialogErrCod::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            QDialog::keyPressEvent(event);
            return;
        default:
            // Accepting the event ends it here, so the key does not travel on to the owner window.
            event->accept();
    }
}

void DialogErrCod::SetClearQuestion(const QString& text, const QString& caption) {
    clearQuestion_ = text;
    clearCaption_ = caption;
}

// Clearing is asked for once the fitter confirmed it; the dialog stays until the fitter leaves it.
void DialogErrCod::accept() {
    // QDialog::accept is not called, so the dialog stays open whatever the answer.
    QMessageBox box(QMessageBox::Question, clearCaption_, clearQuestion_, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setDefaultButton(QMessageBox::No);
    // The box runs its own event loop, in which the dialog may be hidden; a Yes given after that
    // raises no request.
    if (box.exec() == QMessageBox::Yes && isVisible()) clearCodesRequested_.store(true);
}

// Esc, the exit button and the close box all end here. The flag is set last, so whoever sees it
// finds the dialog already hidden.
void DialogErrCod::reject() {
    check_->setEnabled(false);
    hide();
    codesDialogClosed_.store(true);
}

}  // namespace k42::app
