/*
 * Shows two temperature correction tables as grids and edits them in the session's working image.
 * Both share the same code: a TablePane holds the widgets, the read code and a member pointer to
 * its table, so the pane passed in decides which table is touched. A click opens the pane's spin
 * box over the cell, a value change goes to StoreEdit at once, and the loss of focus makes
 * CloseEditor copy the text into the grid. Undo and redo change the working image through the
 * shared history and then redraw both grids. Without a history, edits still reach the image, but
 * undo and redo do nothing.
 */
#include "pages/dialog_fix.hpp"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <algorithm>

#include "link/link_session.hpp"

namespace k42::pages {

namespace {

// Column 0 holds the row labels; columns 1 to 9 hold table entries 0 to 8.
constexpr int kColumns = 10;
constexpr int kRows = 2;
constexpr int kTempRow = 0;
constexpr int kPercentRow = 1;
constexpr int kAboveColumn = 9;  // row 0 of this column is the label "以上", never edited
constexpr std::uint8_t kReducerReadCode = 0x12;
constexpr std::uint8_t kGasReadCode = 0x14;

// Eight temperatures but nine percentages: the last column has a percentage and a fixed label in
// place of a temperature. ShowPlaceholders relies on these lengths.
const char* const kPlaceholderTemps[] = {"20", "25", "30", "35", "40", "50", "60", "70"};
const char* const kReducerPlaceholders[] = {"-12", "-10", "-8", "-6", "-4", "-3", "-2", "-1", "0"};
const char* const kGasPlaceholders[] = {"-9", "-6", "-4", "-2", "0", "1", "3", "5", "7"};

// An inch has 1440 twips, so 96 dpi gives 15 and 120 dpi gives 12. A DPI that truncates to zero or
// less falls back to 15, which keeps the division valid.
int TwipsPerPixel(double dotsPerInch) {
    const int dpi = static_cast<int>(dotsPerInch);
    return dpi > 0 ? 1440 / dpi : 15;
}

bool IsLabelCell(int row, int column) {
    return column == 0 || (row == kTempRow && column == kAboveColumn);
}

// The column must be at least 1, since column 0 would wrap round to a huge index. Callers start at
// 1 or have ruled out label cells first.
std::size_t Index(int column) {
    return static_cast<std::size_t>(column - 1);
}

}  // namespace

DialogFix::DialogFix(LinkSession& session, const MessageTexts& /*messages*/, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("DialogFix"));
    // This has to come before BuildPane, which divides the twip measures by these two values.
    if (const QScreen* s = screen()) {
        twipsPerPixelX_ = TwipsPerPixel(s->logicalDotsPerInchX());
        twipsPerPixelY_ = TwipsPerPixel(s->logicalDotsPerInchY());
    }
    reducer_.readCode = kReducerReadCode;
    reducer_.table = &EcuSections::reducerTempTable;
    gas_.readCode = kGasReadCode;
    gas_.table = &EcuSections::gasTempTable;
    BuildPane(reducer_, kReducerTitleId, "减压器温度修正表", kReducerGridId, kReducerEditorId,
              kReducerPlaceholders);
    BuildPane(gas_, kGasTitleId, "燃气温度修正表", kGasGridId, kGasEditorId, kGasPlaceholders);

    // The page has no layout and places its widgets by hand, from top to bottom. A title is 20
    // pixels wider than its grid and starts 10 pixels to the left of it, which centres it above
    // the grid.
    constexpr int kMargin = 10;
    int y = kMargin;
    for (TablePane* pane : {&reducer_, &gas_}) {
        pane->title->setGeometry(0, y, pane->grid->width() + 2 * kMargin, pane->title->sizeHint().height());
        y += pane->title->height() + kMargin / 2;
        pane->grid->move(kMargin, y);
        y += pane->grid->height() + 2 * kMargin;
    }
    for (auto [keys, slot] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Z), &DialogFix::Undo},
                              std::pair{QKeySequence(Qt::CTRL | Qt::Key_Y), &DialogFix::Redo}}) {
        auto* shortcut = new QShortcut(keys, this);
        // The keys act while the focus is on this page or one of its children, so they are not
        // taken from other pages.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    }
}

void DialogFix::ShowPlaceholders(TablePane& pane) {
    for (int column = 1; column < kAboveColumn; ++column)
        pane.grid->item(kTempRow, column)->setText(QString::fromLatin1(kPlaceholderTemps[column - 1]));
    for (int column = 1; column <= kAboveColumn; ++column)
        pane.grid->item(kPercentRow, column)
            ->setText(QString::fromLatin1(pane.placeholderPercents[column - 1]));
}

void DialogFix::ShowPlaceholderTables() {
    ShowPlaceholders(reducer_);
    ShowPlaceholders(gas_);
}

void DialogFix::BuildPane(TablePane& pane, int titleId, const char* title, int gridId, int editorId,
                          const char* const* placeholderPercents) {
    pane.title = new QLabel(QString::fromUtf8(title), this);
    pane.title->setObjectName(QString::number(titleId));
    pane.title->setAlignment(Qt::AlignCenter);
    QFont titleFont = pane.title->font();
    titleFont.setPointSize(15);
    titleFont.setWeight(QFont::DemiBold);
    pane.title->setFont(titleFont);

    QTableWidget* grid = new QTableWidget(kRows, kColumns, this);
    pane.grid = grid;
    grid->setObjectName(QString::number(gridId));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid's own cell editing stays off because it would change the text without passing
    // through StoreEdit.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    QFont gridFont = grid->font();
    gridFont.setPointSize(12);
    grid->setFont(gridFont);
    int width = 0, height = 0;
    for (int column = 0; column < kColumns; ++column) {
        // The division drops fractions: at 15 twips per pixel the label column gets 91 pixels and
        // the others 53 each. Adding up the rounded widths, here 568, makes the fixed size fit the
        // columns exactly with the scroll bars off.
        const int w = (column == 0 ? kLabelColumnWidth : kColumnWidth) / twipsPerPixelX_;
        grid->setColumnWidth(column, w);
        width += w;
    }
    for (int row = 0; row < kRows; ++row) {
        grid->setRowHeight(row, kRowHeight / twipsPerPixelY_);
        height += kRowHeight / twipsPerPixelY_;
    }
    grid->setFixedSize(width + 2 * grid->frameWidth(), height + 2 * grid->frameWidth());
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            // Each cell gets an item here, so the later calls to item() for cells of the grid find
            // one. The grid owns the items.
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            if (column == 0) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
            }
            grid->setItem(row, column, item);
        }
    grid->item(kTempRow, 0)->setText(QStringLiteral("温度(℃)"));
    grid->item(kPercentRow, 0)->setText(QStringLiteral("百分比(%)"));
    grid->item(kTempRow, kAboveColumn)->setText(QStringLiteral("以上"));
    pane.placeholderPercents = placeholderPercents;
    ShowPlaceholders(pane);

    pane.editor = new QSpinBox(this);
    pane.editor->setObjectName(QString::number(editorId));
    pane.editor->setRange(kEditorMin, kEditorMax);
    pane.editor->setAlignment(Qt::AlignCenter);
    QFont editorFont = pane.editor->font();
    editorFont.setPointSizeF(13.8);
    editorFont.setWeight(QFont::Thin);
    pane.editor->setFont(editorFont);
    pane.editor->hide();
    // The spin box's loss of focus reaches the page through this filter and ends the edit in
    // eventFilter.
    pane.editor->installEventFilter(this);

    // The handlers keep a reference to the pane, so it must be a member that lives as long as the
    // page, never a local.
    connect(grid, &QTableWidget::cellClicked, this,
            [this, &pane](int row, int column) { OpenEditor(pane, row, column); });
    connect(pane.editor, &QSpinBox::valueChanged, this, [this, &pane](int value) { StoreEdit(pane, value); });
}

void DialogFix::Refresh(TablePane& pane) {
    // The member pointer picks the pane's table out of the working image, so one function serves
    // both grids.
    const TempCorrectionTable& table = session_.workImage().*pane.table;
    for (int column = 1; column < kAboveColumn; ++column)
        pane.grid->item(kTempRow, column)->setText(QString::number(table.tempPoint(Index(column))));
    for (int column = 1; column <= kAboveColumn; ++column)
        pane.grid->item(kPercentRow, column)->setText(QString::number(table.percent(Index(column))));
}

// A table taken from the ECU again (while not everything is read) is where undo stops; a table shown again
// after a write keeps the edits before it undoable. The end of a download resets through the MAP page.
void DialogFix::RefreshReducerGrid() {
    if (history_ && !session_.synchronised()) history_->Reset();
    Refresh(reducer_);
}

void DialogFix::RefreshGasGrid() {
    if (history_ && !session_.synchronised()) history_->Reset();
    Refresh(gas_);
}

void DialogFix::ShowTables() {
    for (TablePane* pane : {&reducer_, &gas_}) {
        // Hiding comes first: it can take the focus away and let CloseEditor write the old edit
        // into the cell, which Refresh then replaces with the table's value.
        pane->editor->hide();
        Refresh(*pane);
    }
}

void DialogFix::Undo() {
    // When the history has nothing to restore, the grids stay untouched and no signal is sent.
    if (!history_ || !history_->Undo(session_.workImage())) return;
    ShowTables();
    emit tablesRestored();
}

void DialogFix::Redo() {
    if (!history_ || !history_->Redo(session_.workImage())) return;
    ShowTables();
    emit tablesRestored();
}

void DialogFix::ApplyGasSensorState(bool present) {
    if (!present) return;
    gas_.title->show();
    gas_.grid->show();
}

void DialogFix::OpenEditor(TablePane& pane, int row, int column) {
    if (row < 0 || row >= kRows || IsLabelCell(row, column)) return;
    // StoreEdit and CloseEditor take their target from these two fields. Pressing the mouse on
    // another cell moves the focus to the grid and closes the old edit before cellClicked arrives
    // on release, so the old position is no longer needed.
    pane.row = row;
    pane.column = column;
    // The editor covers the cell, in the page's coordinates.
    const QRect cell = pane.grid->visualItemRect(pane.grid->item(row, column));
    const QPoint origin = pane.grid->pos() + pane.grid->viewport()->pos();
    pane.editor->setGeometry(cell.translated(origin));
    {
        // Showing the cell's text is no edit of the fitter's. A value the ECU holds outside the editor's
        // range is shown as it is, not clamped: the range widens to take it for this cell.
        const QSignalBlocker quiet(pane.editor);
        const int shown = pane.grid->item(row, column)->text().toInt();
        // The range is worked out anew for each cell: a shown 120 gives -100 to 120, and a 5
        // opened after it gives -100 to 100 again.
        pane.editor->setRange(std::min(kEditorMin, shown), std::max(kEditorMax, shown));
        pane.editor->setValue(shown);
    }
    pane.changedByFitter = false;
    pane.editor->show();
    pane.editor->raise();
    pane.editor->setFocus();
    pane.editor->selectAll();
}

void DialogFix::StoreEdit(TablePane& pane, int value) {
    // Set even when the edit is not stored below, so CloseEditor still leaves the typed number in
    // the cell.
    pane.changedByFitter = true;
    // Until the ECU has reported the table, an edit would be overwritten by its first arrival anyway.
    if (IsLabelCell(pane.row, pane.column) || !session_.WorkSectionIn(pane.readCode)) return;
    // The state must be copied before the table changes, because Record takes the tables from
    // before and after the edit.
    const TableState before = TableState::Of(session_.workImage());
    TempCorrectionTable& table = session_.workImage().*pane.table;
    // The low byte is kept and read as signed: -3 becomes 0xFD and is stored as -3 again.
    const auto stored = static_cast<std::int8_t>(static_cast<std::uint8_t>(value & 0xFF));
    if (pane.row == kTempRow)
        table.setTempPoint(Index(pane.column), stored);
    else
        table.setPercent(Index(pane.column), stored);
    if (history_) history_->Record(before, session_.workImage());
}

void DialogFix::CloseEditor(TablePane& pane) {
    // Only the fitter's change replaces the cell's text; otherwise it keeps showing what the ECU holds.
    if (pane.changedByFitter && !IsLabelCell(pane.row, pane.column))
        pane.grid->item(pane.row, pane.column)->setText(pane.editor->text());
    pane.editor->hide();
}

bool DialogFix::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == reducer_.editor) CloseEditor(reducer_);
        if (watched == gas_.editor) CloseEditor(gas_);
    }
    // The event is passed on, so the spin box still does its own handling of the focus loss.
    return QWidget::eventFilter(watched, event);
}

}  // namespace k42::pages
