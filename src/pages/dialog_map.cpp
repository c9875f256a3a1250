#include "pages/dialog_map.hpp"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <algorithm>

#include "link/link_session.hpp"
#include "pages/dialog_input.hpp"
#include "pages/dialog_map_set.hpp"
#include "model/map_block_edit.hpp"

namespace k42::pages {

namespace {

constexpr std::uint8_t kRpmAxisCode = 0x20;
constexpr std::uint8_t kTimeAxisCode = 0x21;
// The column codes run without a gap, so RefreshMapPiece can turn a code into a grid column by
// subtraction.
constexpr std::uint8_t kFirstColumnCode = 0x22;
constexpr std::uint8_t kLastColumnCode = 0x2D;
constexpr int kLastLine = DialogMap::kGridLines - 1;
const QColor kMarkerColour(95, 184, 80);

// Texts the grid shows until the ECU's axes arrive.
const char* const kPlaceholderRpm[] = {"1000", "1500", "2000", "2500", "3000", "3500",
                                       "4000", "4500", "5000", "5500", "6000", "6500"};
// Both placeholder lists need one entry for each data line, since ShowPlaceholderAxes indexes them
// with line - 1 up to 11.
const char* const kPlaceholderTime[] = {"2.00", "2.50",  "3.00",  "3.50",  "4.50",  "6.00",
                                        "8.00", "10.00", "12.00", "14.00", "16.00", "18.00"};

// An inch is 1440 twips, so 96 dpi gives 15 and 120 dpi gives 12. The division truncates: 110 dpi
// gives 13. A dpi that is not positive falls back to 15.
int TwipsPerPixel(double dotsPerInch) {
    const int dpi = static_cast<int>(dotsPerInch);
    return dpi > 0 ? 1440 / dpi : 15;
}

std::size_t Index(int gridLine) {
    return static_cast<std::size_t>(gridLine);
}

// The heat map: from a pale blue for the table's lowest value through green to a pale red for its highest,
// light enough that black text reads on it in either theme.
QColor HeatColour(int value, int lowest, int highest) {
    // The hue runs from 240 down to 0: in a table of 100 to 200, the value 150 gives t = 0.5 and
    // hue 120. A table with a single value also takes 0.5, which avoids dividing by zero.
    const double t = highest > lowest ? double(value - lowest) / (highest - lowest) : 0.5;
    return QColor::fromHsv(static_cast<int>(240 * (1 - t)), 70, 255);
}
const QColor kHeatText(0, 0, 0);
const QColor kHitText(20, 40, 160);

// Draws a cell as usual, then, while the page shows them, the seconds the engine ran in it in a small face at
// its lower right corner.
class HitCountDelegate : public QStyledItemDelegate {
public:
    // The page is also the QObject parent and so owns the delegate; a view does not take ownership
    // of the delegate set on it.
    explicit HitCountDelegate(DialogMap& page) : QStyledItemDelegate(&page), page_(page) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Row 0 and column 0 hold axis texts and have no running time. They count as 0 here and
        // take the ordinary drawing below, as do cells the engine has not run in.
        const std::uint64_t ms = page_.hitCountsShown() && index.row() > 0 && index.column() > 0
                                     ? page_.hitCounts().Milliseconds(index.row(), index.column())
                                     : 0;
        if (ms == 0) return QStyledItemDelegate::paint(painter, option, index);
        // The value moves to the upper left so the time fits beside it.
        QStyleOptionViewItem moved = option;
        // This must come before the alignment is changed, because it fills the option from the
        // item and would put the centred alignment back.
        initStyleOption(&moved, index);
        moved.displayAlignment = Qt::AlignLeft | Qt::AlignTop;
        moved.rect = option.rect;
        QStyle* style = moved.widget ? moved.widget->style() : nullptr;
        if (style) style->drawControl(QStyle::CE_ItemViewItem, &moved, painter, moved.widget);
        // The painter is shared with the cells drawn next, so the small font and the blue pen must
        // not outlast this cell.
        painter->save();
        QFont small = option.font;
        // The grid's 9 point font gives 6.3 here. The floor of 5 also covers a font sized in
        // pixels, for which pointSizeF() returns -1.
        small.setPointSizeF(std::max(5.0, option.font.pointSizeF() * 0.7));
        painter->setFont(small);
        painter->setPen(kHitText);
        // Below ten seconds one decimal is shown, so 1234 ms reads 1.2s; from there on whole
        // seconds, cut off rather than rounded, so 12900 ms reads 12s.
        const QString seconds = ms < 10'000 ? QString::number(double(ms) / 1000, 'f', 1) : QString::number(ms / 1000);
        painter->drawText(option.rect.adjusted(1, 1, -2, 0), Qt::AlignRight | Qt::AlignBottom, seconds + QStringLiteral("s"));
        painter->restore();
    }

private:
    const DialogMap& page_;
};

}  // namespace

DialogMap::DialogMap(LinkSession& session, const MessageTexts& messages, QWidget* parent)
    : QWidget(parent), session_(session), messages_(messages) {
    setObjectName(QStringLiteral("DialogMap"));
    // Without a screen the header's default of 15 twips per pixel stays in force.
    if (const QScreen* s = screen()) {
        twipsPerPixelX_ = TwipsPerPixel(s->logicalDotsPerInchX());
        twipsPerPixelY_ = TwipsPerPixel(s->logicalDotsPerInchY());
    }

    title_ = new QLabel(QStringLiteral("MAP标定表"), this);
    title_->setObjectName(QString::number(kTitleId));
    title_->setAlignment(Qt::AlignCenter);
    QFont titleFont = title_->font();
    titleFont.setPointSize(15);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);

    // Needs the twips per pixel and the finished title: it sizes the lines with the one and places
    // itself below the other.
    BuildGrid();

    // The marker is a sibling of the grid, not its child, so its position is in page coordinates
    // and it has to be raised above the grid.
    marker_ = new QLabel(this);
    marker_->setObjectName(QString::number(kMarkerId));
    marker_->setAutoFillBackground(true);
    QPalette markerPalette = marker_->palette();
    markerPalette.setColor(QPalette::Window, kMarkerColour);
    marker_->setPalette(markerPalette);
    marker_->resize(kMarkerSize, kMarkerSize);
    // Stays hidden until PlaceMarkerAt first has an operating point to show.
    marker_->hide();

    // Comes after BuildGrid because the actions and the delegate are attached to grid_.
    BuildEditActions();
    connect(&markerTimer_, &QTimer::timeout, this, &DialogMap::PlaceMarker);
}

// The marker is placed at once, so it does not stand at an old point until the first timer tick.
void DialogMap::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    PlaceMarker();
    markerTimer_.start(kMarkerPeriodMs);
}

// Stopping the timer also stops the counting of running time, which PlaceMarker does on the same
// tick.
void DialogMap::hideEvent(QHideEvent* event) {
    markerTimer_.stop();
    QWidget::hideEvent(event);
}

void DialogMap::ShowPlaceholderAxes() {
    for (int line = 1; line <= kLastLine; ++line) {
        grid_->item(0, line)->setText(QString::fromLatin1(kPlaceholderRpm[line - 1]));
        grid_->item(line, 0)->setText(QString::fromLatin1(kPlaceholderTime[line - 1]));
    }
}

void DialogMap::BuildGrid() {
    grid_ = new QTableWidget(kGridLines, kGridLines, this);
    grid_->setObjectName(QString::number(kGridId));
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    // No scroll bars are needed, as the grid is fixed below to the exact size of its lines.
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Cells cannot be typed into; values change only through the page's own edits, which keep the
    // map, the grid and the undo history together.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A contiguous selection is a rectangle, which is what lets SelectedBlock describe it by its
    // outer rows and columns.
    grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    QFont gridFont = grid_->font();
    gridFont.setPointSize(9);
    grid_->setFont(gridFont);

    int width = 0, height = 0;
    for (int line = 0; line < kGridLines; ++line) {
        // Each line is rounded down to pixels before it is summed, so the total matches what is
        // drawn. At 15 twips per pixel the first column is 833 / 15 = 55 and the others 666 / 15 =
        // 44, together 583.
        const int columnWidth = (line == 0 ? kHeaderColumnWidth : kColumnWidth) / twipsPerPixelX_;
        const int rowHeight = (line == 0 ? kHeaderRowHeight : kRowHeight) / twipsPerPixelY_;
        grid_->setColumnWidth(line, columnWidth);
        grid_->setRowHeight(line, rowHeight);
        width += columnWidth;
        height += rowHeight;
    }
    const int frame = 2 * grid_->frameWidth();

    const QBrush headerBrush = palette().button();
    for (int row = 0; row < kGridLines; ++row)
        for (int column = 0; column < kGridLines; ++column) {
            // Every cell gets its item here, and the grid owns it. The other methods use item()
            // without a null check and depend on this.
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            if (row == 0 || column == 0) {
                // Fixed cells: labels that take no part in a selection.
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(headerBrush);
            }
            grid_->setItem(row, column, item);
        }
    grid_->item(0, 0)->setText(QStringLiteral("Tinj/RPM"));
    ShowPlaceholderAxes();
    // Starts on the first data cell, not on the corner.
    grid_->setCurrentCell(1, 1);
    connect(grid_, &QTableWidget::cellPressed, this, &DialogMap::SelectHeaderLine);
    // The corner's "Tinj/RPM" needs more than the column's nominal width in every face we meet.
    const int nominal = grid_->columnWidth(0);
    // Fitting to the contents can also make the column narrower, so the larger of the two widths
    // is set again. If 55 becomes 62, the grid grows by 7 pixels.
    grid_->resizeColumnToContents(0);
    const int headerWidth = std::max(nominal, grid_->columnWidth(0));
    grid_->setColumnWidth(0, headerWidth);
    width += headerWidth - nominal;
    grid_->setFixedSize(width + frame, height + frame);

    const int titleHeight = title_->sizeHint().height();
    // The label starts at 0 and is 20 pixels wider than the grid, which starts at 10, so the
    // centred title sits over the grid's middle.
    title_->setGeometry(0, 8, grid_->width() + 20, titleHeight);
    grid_->move(10, 16 + titleHeight);
}

void DialogMap::RefreshMapPiece(std::uint8_t readCode) {
    // While the tables are being taken from the ECU again, undo stops at what arrives. Once all is read, a
    // piece comes back after a write: the edits before it stay undoable.
    if (!session_.synchronised()) history_.Reset();
    const MapTable& map = session_.workImage().map;
    if (readCode == kRpmAxisCode) {
        // The map counts axis points from 0, the grid from 1, hence the c - 1.
        for (int c = 1; c <= kLastLine; ++c)
            grid_->item(0, c)->setText(QString::fromStdString(FormatRpmAxis(map.rpmAxis(Index(c - 1)))));
    } else if (readCode == kTimeAxisCode) {
        for (int r = 1; r <= kLastLine; ++r)
            grid_->item(r, 0)->setText(QString::fromStdString(FormatTimeAxis(map.timeAxis(Index(r - 1)))));
    } else if (readCode >= kFirstColumnCode && readCode <= kLastColumnCode) {
        // Code 0x22 gives column 1 and 0x2D gives column 12.
        RefreshColumn(readCode - kFirstColumnCode + 1);
        // One new column can move the table's lowest or highest value, and with it the colour of
        // every cell.
        PaintHeat();
    }
}

// Goes through RefreshMapPiece, so it also clears the undo history while the session is not
// synchronised.
void DialogMap::RefreshHeaders() {
    RefreshMapPiece(kRpmAxisCode);
    RefreshMapPiece(kTimeAxisCode);
}

// The map's cell() takes the column first and then the row, both as grid lines from 1, unlike the
// axes. Colours are left to the caller, which repaints once after its last column.
void DialogMap::RefreshColumn(int column) {
    const MapTable& map = session_.workImage().map;
    for (int r = 1; r <= kLastLine; ++r)
        grid_->item(r, column)->setText(QString::number(map.cell(Index(column), Index(r))));
}

void DialogMap::RefreshMapGrid() {
    // The whole table is new (a download or a calibration ended): the edits before it are not undone.
    history_.Reset();
    ShowTable();
}

void DialogMap::ShowTable() {
    RefreshHeaders();
    for (int c = 1; c <= kLastLine; ++c) RefreshColumn(c);
    // Has to come last, because PaintHeat reads the values back from the grid's texts.
    PaintHeat();
}

void DialogMap::PaintHeat() {
    // The limits start at the wrong ends of the byte range so that the first value replaces both.
    // An empty cell reads as 0 and so pulls the lowest value down to 0.
    int lowest = 255, highest = 0;
    for (int r = 1; r <= kLastLine; ++r)
        for (int c = 1; c <= kLastLine; ++c) {
            const int value = grid_->item(r, c)->text().toInt();
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    for (int r = 1; r <= kLastLine; ++r)
        for (int c = 1; c <= kLastLine; ++c) {
            QTableWidgetItem* item = grid_->item(r, c);
            // Only a cell without text loses its colours and returns to the view's defaults; a
            // cell holding the value 0 has the text "0" and is coloured.
            if (item->text().isEmpty()) {
                item->setData(Qt::BackgroundRole, QVariant());
                item->setData(Qt::ForegroundRole, QVariant());
                continue;
            }
            item->setBackground(HeatColour(item->text().toInt(), lowest, highest));
            item->setForeground(kHeatText);
        }
}

void DialogMap::SetGridEnabled(bool enabled) {
    grid_->setEnabled(enabled);
}

void DialogMap::PlaceMarker() {
    if (!session_.synchronised()) return;
    const LiveData& live = session_.liveData();
    PlaceMarkerAt(live.petrolTime[0], live.engineSpeed);
    // Each call is credited with the nominal 50 ms, not with measured time, so twenty ticks stand
    // for one second.
    hitCounts_.Add(session_.ecuImage().map, live.petrolTime[0], live.engineSpeed, kMarkerPeriodMs);
    // The delegate reads the counts while painting, so a repaint is all that is needed to show the
    // new ones.
    if (hitCountsShown_) grid_->viewport()->update();
}

// The grid's own measures, not the nominal ones: the column widths in pixels are rounded and the corner
// column is widened for its text, so positions summed from the nominal widths drift off the cells.
MarkerAxis DialogMap::GridAxis(Qt::Orientation orientation) const {
    const MapTable& map = session_.ecuImage().map;
    MarkerAxis axis;
    // Speed points are scaled by 100 to compare with the live speed in rpm: a stored 25 becomes
    // 2500. Time points are used as stored.
    for (std::size_t i = 0; i < MarkerAxis::kBreakPoints; ++i)
        axis.breakPoints[i] = orientation == Qt::Horizontal ? map.rpmAxis(i) * 100 : map.timeAxis(i);
    for (int line = 0; line < kGridLines; ++line) {
        // Measures the header cells: row 0 from left to right for speed, column 0 from top to
        // bottom for time. The rectangles are relative to the grid's viewport.
        const QRect cell = grid_->visualItemRect(grid_->item(orientation == Qt::Horizontal ? 0 : line,
                                                             orientation == Qt::Horizontal ? line : 0));
        axis.position[Index(line)] = orientation == Qt::Horizontal ? cell.left() : cell.top();
        axis.size[Index(line)] = orientation == Qt::Horizontal ? cell.width() : cell.height();
    }
    return axis;
}

void DialogMap::PlaceMarkerAt(int injectionTime, int engineSpeed) {
    const int x = MarkerOffset(engineSpeed, GridAxis(Qt::Horizontal));
    const int y = MarkerOffset(injectionTime, GridAxis(Qt::Vertical));
    // Adds the viewport's place in the grid and the grid's place on the page, because the marker
    // is positioned on the page.
    const QPoint at = grid_->pos() + grid_->viewport()->pos() + QPoint(x, y);
    // Half of 11 is cut to 5, so for x = 100 the marker covers pixels 95 to 105 and its middle
    // pixel lies on the point.
    marker_->setGeometry(at.x() - kMarkerSize / 2, at.y() - kMarkerSize / 2, kMarkerSize, kMarkerSize);
    marker_->raise();
    marker_->show();
}

// A click on a speed header selects the data cells of its column, on a time header those of its row; the
// corner selects nothing. Header cells themselves are never part of a selection.
void DialogMap::SelectHeaderLine(int row, int column) {
    // A press on a data cell is left to the grid's own selection.
    if (row != 0 && column != 0) return;
    grid_->clearSelection();
    if (row == 0 && column == 0) return;
    // The range is given as top, left, bottom, right: a press on speed header 3 selects (1, 3) to
    // (12, 3).
    const QTableWidgetSelectionRange line = row == 0 ? QTableWidgetSelectionRange(1, column, kLastLine, column)
                                                     : QTableWidgetSelectionRange(row, 1, row, kLastLine);
    grid_->setRangeSelected(line, true);
    // Moves the current cell off the header to the line's first data cell; NoUpdate leaves the
    // selection just made as it is.
    grid_->selectionModel()->setCurrentIndex(grid_->model()->index(line.topRow(), line.leftColumn()),
                                             QItemSelectionModel::NoUpdate);
}

// The block is exactly the data cells the grid shows selected; with none selected Enter does nothing.
std::optional<CellBlock> DialogMap::SelectedBlock() const {
    const QList<QTableWidgetItem*> selected = grid_->selectedItems();
    std::optional<CellBlock> block;
    for (const QTableWidgetItem* item : selected) {
        const int row = item->row(), column = item->column();
        if (row == 0 || column == 0) continue;
        // The first data cell starts the block and the rest widen it, so the order of the items
        // does not matter. Cells (4, 3) and (2, 5) give rows 2 to 4 and columns 3 to 5. Without a
        // data cell the result stays empty.
        if (!block) block = CellBlock{row, row, column, column};
        block->firstRow = std::min(block->firstRow, row);
        block->lastRow = std::max(block->lastRow, row);
        block->firstColumn = std::min(block->firstColumn, column);
        block->lastColumn = std::max(block->lastColumn, column);
    }
    return block;
}

void DialogMap::EditSelectedBlock() {
    const std::optional<CellBlock> selected = SelectedBlock();
    if (!selected) return;
    const CellBlock block = *selected;

    DialogInput input(0, dialogTexts(), this);
    if (input.exec() != QDialog::Accepted) return;

    // Taken after the dialog has closed, so that a change to the working image while it was open
    // is not counted as part of this edit.
    const TableState before = TableState::Of(session_.workImage());
    MapTable& map = session_.workImage().map;
    for (int row = block.firstRow; row <= block.lastRow; ++row)
        for (int column = block.firstColumn; column <= block.lastColumn; ++column) {
            // The grid text is the value the fitter sees, so the change is applied to it.
            QTableWidgetItem* item = grid_->item(row, column);
            const std::uint8_t value =
                ApplyInputMode(input.mode(), ParseLeadingInt(item->text().toStdString()), input.value());
            // The grid and the map get the same byte, so the next edit, which starts from the
            // text, starts from the stored value.
            item->setText(QString::number(value));
            map.setCell(Index(column), Index(row), value);
        }
    // One record after the loops makes the whole block a single undo step.
    history_.Record(before, session_.workImage());
    PaintHeat();
}

void DialogMap::EditAxes() {
    // Taken before the dialog runs, unlike in EditSelectedBlock, because the dialog writes the new
    // axes into the working map before exec() returns.
    const TableState before = TableState::Of(session_.workImage());
    DialogMapSet axes(session_.workImage().map, messages_, dialogTexts(), this);
    if (axes.exec() != QDialog::Accepted) return;
    RefreshHeaders();
    history_.Record(before, session_.workImage());
}

void DialogMap::EditTable(const std::function<void(MapTable&)>& edit) {
    const TableState before = TableState::Of(session_.workImage());
    // The edit may change any part of the map without touching the grid; ShowTable then reads
    // everything back.
    edit(session_.workImage().map);
    history_.Record(before, session_.workImage());
    ShowTable();
}

void DialogMap::InterpolateSelected(Interpolation direction) {
    // Without a selected block EditTable is not called, so no undo step is recorded.
    if (const auto block = SelectedBlock())
        EditTable([&](MapTable& map) { InterpolateBlock(map, *block, direction); });
}

void DialogMap::SmoothSelected() {
    if (const auto block = SelectedBlock()) EditTable([&](MapTable& map) { SmoothBlock(map, *block); });
}

void DialogMap::CopySelected() {
    // Copies from the working map, not from the grid's texts, and leaves the history alone.
    if (const auto block = SelectedBlock())
        QGuiApplication::clipboard()->setText(QString::fromStdString(CopyBlockText(session_.workImage().map, *block)));
}

void DialogMap::PasteAtSelection() {
    const auto block = SelectedBlock();
    // With nothing selected the paste starts at the current cell. No current cell gives -1 and a
    // header gives 0; both are raised to 1, the first data line.
    const int row = block ? block->firstRow : std::max(1, grid_->currentRow());
    const int column = block ? block->firstColumn : std::max(1, grid_->currentColumn());
    const std::string text = QGuiApplication::clipboard()->text().toStdString();
    PasteResult result;
    // EditTable runs the function before it returns, so result is filled in when it is tested
    // below.
    EditTable([&](MapTable& map) { result = PasteBlockText(map, row, column, text); });
    if (result.ok()) {
        // The pasted cells become the selection, ready for the next block command.
        grid_->clearSelection();
        grid_->setRangeSelected(QTableWidgetSelectionRange(result.block.firstRow, result.block.firstColumn,
                                                           result.block.lastRow, result.block.lastColumn),
                                true);
        return;
    }
    QString why = result.error == PasteResult::Error::BadCell ? pasteBadCellText_ : pasteTooLargeText_;
    if (result.error == PasteResult::Error::BadCell) {
        // Only the first %d takes the line; the cell number then fills what is left. A translation
        // must therefore name the line before the cell. A text without %d is shown unchanged.
        const int at = static_cast<int>(why.indexOf(QStringLiteral("%d")));
        if (at >= 0) why.replace(at, 2, QString::number(result.line));
        why.replace(QStringLiteral("%d"), QString::number(result.cell));
    }
    QMessageBox::information(this, pasteCaption_, why);
}

void DialogMap::Undo() {
    // With nothing to undo, neither the grid is redrawn nor the other page told.
    if (!history_.Undo(session_.workImage())) return;
    // ShowTable and not RefreshMapGrid, which would clear the history and leave nothing to redo.
    ShowTable();
    emit tablesRestored();
}

void DialogMap::Redo() {
    if (!history_.Redo(session_.workImage())) return;
    ShowTable();
    emit tablesRestored();
}

void DialogMap::ShowHitCounts(bool shown) {
    hitCountsShown_ = shown;
    // Keeps the menu's check mark right when the call does not come from the menu. setChecked()
    // emits toggled and so enters this method again, where the states now agree and the recursion
    // ends.
    if (hitsAction_->isChecked() != shown) hitsAction_->setChecked(shown);
    grid_->viewport()->update();
}

QAction* DialogMap::AddEditAction(const QString& text, const QKeySequence& keys, void (DialogMap::*slot)()) {
    auto* action = new QAction(text, grid_);
    action->setShortcut(keys);
    // The keys act only while the grid has the focus, so Ctrl+C or Ctrl+Z elsewhere in the window
    // is not taken from other widgets.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Callers whose slot needs an argument pass nullptr and connect the action themselves.
    if (slot) connect(action, &QAction::triggered, this, slot);
    grid_->addAction(action);
    return action;
}

void DialogMap::BuildEditActions() {
    grid_->setItemDelegate(new HitCountDelegate(*this));
    // The context menu is the grid's own list of actions, so the order of the calls below is the
    // order of the menu.
    grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
    const auto separator = [this] {
        auto* line = new QAction(grid_);
        line->setSeparator(true);
        grid_->addAction(line);
    };
    valueAction_ = AddEditAction({}, {}, &DialogMap::EditSelectedBlock);
    rowsAction_ = AddEditAction({}, {}, nullptr);
    connect(rowsAction_, &QAction::triggered, this, [this] { InterpolateSelected(Interpolation::Rows); });
    columnsAction_ = AddEditAction({}, {}, nullptr);
    connect(columnsAction_, &QAction::triggered, this, [this] { InterpolateSelected(Interpolation::Columns); });
    cornersAction_ = AddEditAction({}, {}, nullptr);
    connect(cornersAction_, &QAction::triggered, this, [this] { InterpolateSelected(Interpolation::Corners); });
    smoothAction_ = AddEditAction({}, {}, &DialogMap::SmoothSelected);
    separator();
    copyAction_ = AddEditAction({}, QKeySequence::Copy, &DialogMap::CopySelected);
    pasteAction_ = AddEditAction({}, QKeySequence::Paste, &DialogMap::PasteAtSelection);
    separator();
    undoAction_ = AddEditAction({}, QKeySequence(Qt::CTRL | Qt::Key_Z), &DialogMap::Undo);
    redoAction_ = AddEditAction({}, QKeySequence(Qt::CTRL | Qt::Key_Y), &DialogMap::Redo);
    separator();
    hitsAction_ = AddEditAction({}, {}, nullptr);
    hitsAction_->setCheckable(true);
    // Uses toggled because it carries the new state, which ShowHitCounts takes as its argument.
    connect(hitsAction_, &QAction::toggled, this, &DialogMap::ShowHitCounts);
    // Gives the actions the page's own texts until a language file's are set. All actions must
    // exist by now, as each is dereferenced.
    SetEditTexts([](std::string_view, const QString& own) { return own; });
}

void DialogMap::SetEditTexts(const std::function<QString(std::string_view key, const QString& own)>& text) {
    const struct {
        QAction* action;
        const char* key;
        const char* own;
    } actions[] = {
        {valueAction_, "MapEditValueMenu", "绝对值、增加或增加百分比..."},
        {rowsAction_, "MapEditRowsMenu", "按行插值"},
        {columnsAction_, "MapEditColumnsMenu", "按列插值"},
        {cornersAction_, "MapEditCornersMenu", "按四角插值"},
        {smoothAction_, "MapEditSmoothMenu", "平滑"},
        {copyAction_, "MapEditCopyMenu", "复制"},
        {pasteAction_, "MapEditPasteMenu", "粘贴"},
        {undoAction_, "MapEditUndoMenu", "撤销"},
        {redoAction_, "MapEditRedoMenu", "重做"},
        {hitsAction_, "MapEditHitsMenu", "显示每格运行时间"},
    };
    for (const auto& a : actions) {
        // The key also serves as the action's object name, which stays the same in every language.
        a.action->setObjectName(QString::fromLatin1(a.key));
        a.action->setText(text(a.key, QString::fromUtf8(a.own)));
    }
    // The paste messages belong to no action, so they are kept until PasteAtSelection needs them.
    pasteCaption_ = text("MapEditPasteCaption", QStringLiteral("粘贴"));
    pasteBadCellText_ = text("MapEditPasteBadCellText", QStringLiteral("未粘贴：第 %d 行第 %d 格不是数字。"));
    pasteTooLargeText_ = text("MapEditPasteTooLargeText", QStringLiteral("未粘贴：从所选单元格起放不下这个数据块。"));
}

void DialogMap::keyPressEvent(QKeyEvent* event) {
    // The page is never closed by Enter or Esc: both are taken here, before they reach the main window.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            EditSelectedBlock();
            break;
        case Qt::Key_Escape:
            EditAxes();
            break;
        default:
            // Other keys go to the base class, and the early return leaves it to decide whether
            // the event is accepted.
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

}  // namespace k42::pages
