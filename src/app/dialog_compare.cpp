/*
 * Shows how the right-hand configuration differs from the left-hand one. The constructor does all
 * the work in one pass: CompareConfigurations fills differences_, the grids receive the right-hand
 * values, and Mark then rewrites the cells that differ, so filling has to come before marking. The
 * counts gathered while marking go into the tab titles and choose the page that opens first.
 */
#include "app/dialog_compare.hpp"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <tuple>

namespace k42::app {

namespace {

// A marked cell stays readable in a light and a dark palette: dark text on a light amber.
const QColor kMarkBackground(255, 214, 140);
const QColor kMarkText(0, 0, 0);

// Makes a centred cell that can be selected but not edited, as its flags leave out
// Qt::ItemIsEditable.
QTableWidgetItem* Item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// Gives every cell an item up front: QTableWidget::item() returns null for a cell that was never
// set, and Mark and the Fill functions use its result unchecked.
QTableWidget* Grid(int rows, int columns, QWidget* parent) {
    auto* grid = new QTableWidget(rows, columns, parent);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid->verticalHeader()->setDefaultSectionSize(22);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) grid->setItem(r, c, Item(QString()));
    return grid;
}

// Expects the row and column as grid positions, with the axis row and column counted in. A
// right-hand value of "120" with a delta of 5 reads "120 (+5)"; with -5 it reads "120 (-5)", as a
// negative number brings its own sign.
void Mark(QTableWidget* grid, const CellDifference& cell) {
    QTableWidgetItem* item = grid->item(cell.row, cell.column);
    item->setText(QString::fromStdString(cell.right) + QStringLiteral(" (%1%2)").arg(cell.delta > 0 ? "+" : "").arg(cell.delta));
    item->setToolTip(QString::fromStdString(cell.left) + QStringLiteral(" → ") + QString::fromStdString(cell.right));
    item->setBackground(kMarkBackground);
    item->setForeground(kMarkText);
    // This flag tells a marked cell from the others without a look at its colours.
    item->setData(Qt::UserRole, true);
}

// Row 0 and column 0 hold the axes, so axis point i stands at i + 1 and the grid needs kAxisCount
// + 1 rows and columns.
void FillMap(QTableWidget* grid, const MapTable& map) {
    grid->item(0, 0)->setText(QStringLiteral("Tinj/RPM"));
    for (std::size_t i = 0; i < MapTable::kAxisCount; ++i) {
        grid->item(0, int(i) + 1)->setText(QString::fromStdString(FormatRpmAxis(map.rpmAxis(i))));
        grid->item(int(i) + 1, 0)->setText(QString::fromStdString(FormatTimeAxis(map.timeAxis(i))));
    }
    // The map takes the column first and the grid the row first, both counting cells from 1 here:
    // grid position (2, 5) shows map.cell(5, 2).
    for (std::size_t r = 1; r <= MapTable::kAxisCount; ++r)
        for (std::size_t c = 1; c <= MapTable::kAxisCount; ++c)
            grid->item(int(r), int(c))->setText(QString::number(map.cell(c, r)));
    // One index runs along the top row and down the first column, so the grid has to be square.
    for (int i = 0; i < grid->columnCount(); ++i) {
        grid->item(0, i)->setFont([&] { QFont f = grid->font(); f.setBold(true); return f; }());
        grid->item(i, 0)->setFont(grid->item(0, i)->font());
    }
}

// Points go in row 0 and their percentages in row 1, both from column 1 on; column 0 stays empty.
// Ten columns leave room for nine points.
void FillTemperature(QTableWidget* grid, const TempCorrectionTable& table) {
    for (std::size_t i = 0; i < TempCorrectionTable::kPointCount; ++i)
        grid->item(0, int(i) + 1)->setText(QString::number(table.tempPoint(i)));
    for (std::size_t i = 0; i < TempCorrectionTable::kPercentCount; ++i)
        grid->item(1, int(i) + 1)->setText(QString::number(table.percent(i)));
}

}  // namespace

DialogCompare::DialogCompare(const EcuSections& left, const QString& leftName, const EcuSections& right,
                             const QString& rightName, const CompareTexts& texts, QWidget* parent)
    : QDialog(parent), differences_(CompareConfigurations(left, right)) {
    setObjectName(QStringLiteral("DialogCompare"));
    setWindowTitle(texts.title);
    // Closing deletes the dialog, so it has to be created with new, and a pointer to it must not
    // be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(leftName + QStringLiteral("  →  ") + rightName, this);
    heading->setObjectName(QStringLiteral("CompareHeading"));
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(heading);
    // Equal configurations add this line, but the tabs are still built and show the right-hand
    // values.
    if (differences_.empty()) {
        auto* equal = new QLabel(texts.equal, this);
        equal->setObjectName(QStringLiteral("CompareEqual"));
        layout->addWidget(equal);
    }

    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_, 1);

    parameters_ = new QTableWidget(int(differences_.parameters.size()), 3, tabs_);
    parameters_->setHorizontalHeaderLabels({texts.setting, leftName, rightName});
    parameters_->verticalHeader()->hide();
    parameters_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    parameters_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int i = 0; i < int(differences_.parameters.size()); ++i) {
        const ParameterDifference& p = differences_.parameters[std::size_t(i)];
        // The label is built without Item(), which would centre it; it keeps the default alignment
        // in the stretched column.
        auto* label = new QTableWidgetItem(texts.fieldLabel(*p.field));
        label->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        parameters_->setItem(i, 0, label);
        parameters_->setItem(i, 1, Item(QString::fromStdString(p.left)));
        parameters_->setItem(i, 2, Item(QString::fromStdString(p.right)));
    }
    parameters_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column : {1, 2}) parameters_->setColumnWidth(column, 170);

    map_ = Grid(13, 13, tabs_);
    FillMap(map_, right.map);
    auto* temperature = new QWidget(tabs_);
    auto* temperatureLayout = new QVBoxLayout(temperature);
    reducer_ = Grid(2, 10, temperature);
    gas_ = Grid(2, 10, temperature);
    for (auto [grid, title, table] : {std::tuple{reducer_, texts.reducerTitle, &right.reducerTempTable},
                                      std::tuple{gas_, texts.gasTitle, &right.gasTempTable}}) {
        temperatureLayout->addWidget(new QLabel(title, temperature));
        FillTemperature(grid, *table);
        // Two rows of the 22 pixels set in Grid plus 4 make 48, so the layout cannot stretch the
        // table.
        grid->setFixedHeight(2 * 22 + 4);
        temperatureLayout->addWidget(grid);
    }
    temperatureLayout->addStretch(1);

    int mapCount = 0;
    int temperatureCount = 0;
    for (const CellDifference& cell : differences_.cells) {
        if (cell.table == CompareTable::Map) {
            Mark(map_, cell);
            ++mapCount;
        } else {
            // Whatever is neither the map nor the gas table is marked in the reducer grid; a new
            // CompareTable value would land there too.
            Mark(cell.table == CompareTable::GasTemperature ? gas_ : reducer_, cell);
            ++temperatureCount;
        }
    }
    const auto title = [](const QString& name, int count) { return QStringLiteral("%1 (%2)").arg(name).arg(count); };
    // The order of these three calls fixes the page indexes 0, 1 and 2 that the choice of the
    // first page below relies on.
    tabs_->addTab(parameters_, title(texts.parametersTab, int(differences_.parameters.size())));
    tabs_->addTab(map_, title(texts.mapTab, mapCount));
    tabs_->addTab(temperature, title(texts.temperatureTab, temperatureCount));
    // The first page with a difference opens.
    tabs_->setCurrentIndex(!differences_.parameters.empty() ? 0 : mapCount > 0 ? 1 : temperatureCount > 0 ? 2 : 0);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(860, 560);
}

}  // namespace k42::app
