/*
 * Edits all the break points of both MAP axes in one dialog and writes them to the working map
 * together or not at all. The constructor lays out the fields and fills them from the map; OK
 * collects the texts, has ParseMapAxes check them as one set, and stores the result only if that
 * succeeds. Undo is left to the caller, which must take its snapshot before running the dialog.
 */
#include "pages/dialog_map_set.hpp"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages/map_axis_edit.hpp"

namespace k42::pages {

namespace {

constexpr std::size_t kInvalidInputMessage = 29;
constexpr std::size_t kErrorCaption = 21;
constexpr int kEditsPerColumn = 6;

// A given language file supplies the text by its entry number; with a null pointer the built-in
// UTF-8 text is used.
QString Text(const DialogTexts* texts, std::size_t entry, const char* resourceText) {
    return texts ? QString::fromStdString((*texts)[entry]) : QString::fromUtf8(resourceText);
}

// Returns the widget just linked so that calls can be chained. The first call gets the first speed
// field as both arguments, and the test keeps it from being linked to itself.
QWidget* ChainTab(QWidget* previous, QWidget* next) {
    if (previous != next) QWidget::setTabOrder(previous, next);
    return next;
}

}  // namespace

DialogMapSet::DialogMapSet(MapTable& workMap, const MessageTexts& messages, const DialogTexts* texts,
                           QWidget* parent)
    : QDialog(parent), workMap_(workMap), messages_(messages) {
    setObjectName(QStringLiteral("DialogMapSet"));
    setWindowTitle(Text(texts, dialog_text::kMapSetCaption, "MAP表修改"));

    auto* layout = new QVBoxLayout(this);
    auto* edits = new QGridLayout;
    // Two groups side by side, speeds on the left and times on the right, each in two columns of six.
    auto* speedHeading = new QLabel(Text(texts, dialog_text::kMapSetSpeedHeading, "转速栏："), this);
    speedHeading->setObjectName(QString::number(kSpeedHeadingId));
    auto* timeHeading = new QLabel(Text(texts, dialog_text::kMapSetTimeHeading, "时间线："), this);
    timeHeading->setObjectName(QString::number(kTimeHeadingId));
    edits->addWidget(speedHeading, 0, 0, 1, 2);
    edits->addWidget(timeHeading, 0, 2, 1, 2);
    for (std::size_t i = 0; i < MapTable::kAxisCount; ++i) {
        // Fills downwards, six to a column, below the heading in row 0: for i = 7 the row is 2 and
        // the column 1, and the time field two columns further on is in column 3.
        const int row = 1 + static_cast<int>(i) % kEditsPerColumn;
        const int column = static_cast<int>(i) / kEditsPerColumn;
        rpmEdits_[i] = new QLineEdit(this);
        rpmEdits_[i]->setObjectName(QString::number(kFirstRpmEditId + static_cast<int>(i)));
        edits->addWidget(rpmEdits_[i], row, column);
        timeEdits_[i] = new QLineEdit(this);
        timeEdits_[i]->setObjectName(QString::number(kFirstTimeEditId + static_cast<int>(i)));
        edits->addWidget(timeEdits_[i], row, 2 + column);
    }
    layout->addLayout(edits);
    // Tab goes down the speeds, both of their columns, then down the times.
    QWidget* previous = rpmEdits_.front();
    for (QLineEdit* edit : rpmEdits_) previous = ChainTab(previous, edit);
    for (QLineEdit* edit : timeEdits_) previous = ChainTab(previous, edit);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(Text(texts, dialog_text::kOk, "确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel =
        buttons->addButton(Text(texts, dialog_text::kCancel, "取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    // OK leads to OnOk rather than straight to accept(), so the dialog can stay open when the
    // input is refused.
    connect(buttons, &QDialogButtonBox::accepted, this, &DialogMapSet::OnOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    previous = ChainTab(previous, ok);
    ChainTab(previous, cancel);

    ShowWorkingAxes();
}

void DialogMapSet::ShowWorkingAxes() {
    for (std::size_t i = 0; i < MapTable::kAxisCount; ++i) {
        rpmEdits_[i]->setText(QString::fromStdString(FormatRpmAxis(workMap_.rpmAxis(i))));
        timeEdits_[i]->setText(QString::fromStdString(FormatTimeAxis(workMap_.timeAxis(i))));
    }
}

void DialogMapSet::OnOk() {
    std::array<std::string, MapTable::kAxisCount> rpmTexts, timeTexts;
    for (std::size_t i = 0; i < MapTable::kAxisCount; ++i) {
        rpmTexts[i] = rpmEdits_[i]->text().toStdString();
        timeTexts[i] = timeEdits_[i]->text().toStdString();
    }
    const auto axes = ParseMapAxes(rpmTexts, timeTexts);
    if (!axes) {
        QMessageBox box(QMessageBox::Information, QString::fromStdString(messages_[kErrorCaption]),
                        QString::fromStdString(messages_[kInvalidInputMessage]), QMessageBox::Ok, this);
        box.exec();
        // One bad field discards everything typed, including the valid fields, and shows the map's
        // present axes again.
        ShowWorkingAxes();
        return;
    }
    // Reached only when every text was parsed, so the map never holds a half-changed set of axes.
    for (std::size_t i = 0; i < MapTable::kAxisCount; ++i) {
        workMap_.setRpmAxis(i, axes->rpm[i]);
        workMap_.setTimeAxis(i, axes->time[i]);
    }
    // Comes after the writes, so a caller that sees Accepted finds the new axes already in the
    // map.
    accept();
}

}  // namespace k42::pages
