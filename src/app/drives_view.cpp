/*
 * Compares recordings of drives with a base configuration, shows the resulting fit in four tabs
 * and writes the proposed cells into the session's working image. Refit is the centre: it takes a
 * new base, recomputes the fit and the scatter bands and then refills every tab and the buttons.
 * Adding or clearing recordings, locking a cell, changing the step limit and gaining or losing the
 * ECU all lead there, while the selectors only refill their own tab. Apply refits, changes the
 * cells and remembers them for Undo.
 */
#include "app/drives_view.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/drives_plots.hpp"
#include "calib/drive_summary.hpp"
#include "calib/drive_what_if.hpp"
#include "link/link_session.hpp"

namespace k42::app {

namespace {

// Fills the "%s" and "%d" of a text in turn.
QString Fill(QString text, std::initializer_list<QString> values) {
    // Each value replaces the first marker left, whichever kind it is: "%s: blue, %s: red" with
    // Petrol and Gas becomes "Petrol: blue, Gas: red". Values beyond the last marker are dropped,
    // and markers without a value stay in the text.
    for (const QString& value : values) {
        const qsizetype s = text.indexOf(QStringLiteral("%s"));
        const qsizetype d = text.indexOf(QStringLiteral("%d"));
        const qsizetype at = s < 0 ? d : (d < 0 ? s : std::min(s, d));
        if (at < 0) break;
        text.replace(at, 2, value);
    }
    return text;
}

// Lean cells (ratio above 1: the cell lacks gas) red, rich ones blue, full colour at 20 % off.
QColor MismatchColour(double ratio) {
    // A ratio of 1.1 is half of the 20 %, so the strength is 0.5, fade is 127 and the colour is
    // (255, 127, 127). At 1.2 and above the red is full, and a ratio of exactly 1 gives white.
    const double strength = std::clamp(std::abs(ratio - 1.0) / 0.2, 0.0, 1.0);
    const int fade = static_cast<int>(255 * (1.0 - strength));
    return ratio >= 1.0 ? QColor(255, fade, fade) : QColor(fade, fade, 255);
}

QColor AmountColour(double share) {
    // A share of 0 is white and a share of 1 is (76, 255, 76): fade stops at 30 % so that black
    // text stays readable.
    const int fade = static_cast<int>(255 * (1.0 - std::clamp(share, 0.0, 1.0) * 0.7));
    return QColor(fade, 255, fade);
}

constexpr QColor kLockedColour{150, 150, 150};

}  // namespace

DrivesView::DrivesView(DrivesViewPlatform platform, QWidget* parent)
    : QDialog(parent), platform_(std::move(platform)) {
    setObjectName(QStringLiteral("drivesView"));
    // Closing deletes the view, so it has to be created with new, and the owner must not use its
    // pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    BuildWindow();
    // Room for the grid's axis texts; a smaller screen's free area shrinks it when it is shown.
    resize(sizeHint().expandedTo(QSize(860, 540)));
    // The widgets must exist before this call, because Refit writes to all of them. It also sets
    // synchronised_, against which the timer compares from its first tick.
    Refit();
    linkWatch_.setInterval(500);
    // The session is polled twice a second. Only a change of the synchronised state refits, since
    // that decides between working image and recording as the base and whether Apply and Undo are
    // possible.
    connect(&linkWatch_, &QTimer::timeout, this, [this] {
        if (platform_.session.synchronised() != synchronised_) Refit();
    });
    linkWatch_.start();
}

DrivesView::~DrivesView() = default;

QString DrivesView::T(std::string_view key, const char* own) const {
    const QString fallback = QString::fromUtf8(own);
    // The own text is used when the platform supplies no text function, and is handed to that
    // function as the fallback otherwise.
    return platform_.text ? platform_.text(key, fallback) : fallback;
}

// Creates the widgets and connects them. The order matters in places: a signal connected too early
// would run a Fill method while the widgets it writes to do not exist yet.
void DrivesView::BuildWindow() {
    setWindowTitle(T("DrivesTitle", "Fit from drives"));
    auto* layout = new QVBoxLayout(this);

    // The recordings chosen; the one shown is the one the what-if replays.
    auto* files = new QHBoxLayout;
    list_ = new QComboBox(this);
    list_->setObjectName(QStringLiteral("recordings"));
    files->addWidget(list_, 1);
    auto* add = new QPushButton(T("DrivesAddRecordings", "&Add recordings..."), this);
    auto* justMade = new QPushButton(T("DrivesJustMade", "The ones &just made"), this);
    auto* clear = new QPushButton(T("DrivesClear", "&Clear"), this);
    add->setObjectName(QStringLiteral("add"));
    justMade->setObjectName(QStringLiteral("justMade"));
    clear->setObjectName(QStringLiteral("clear"));
    for (QPushButton* button : {add, justMade, clear}) {
        // Enter pressed elsewhere in the dialog, such as in the step limit, must not set off a
        // button.
        button->setAutoDefault(false);
        files->addWidget(button);
    }
    layout->addLayout(files);
    connect(add, &QPushButton::clicked, this, [this] {
        // The platform's functions are optional; without one its button does nothing.
        if (platform_.chooseRecordings) AddRecordings(platform_.chooseRecordings());
    });
    connect(justMade, &QPushButton::clicked, this, [this] {
        if (platform_.recordingsJustMade) AddRecordings(platform_.recordingsJustMade());
    });
    connect(clear, &QPushButton::clicked, this, &DrivesView::ClearRecordings);

    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_, 1);

    auto* mapTab = new QWidget(tabs_);
    auto* mapLayout = new QVBoxLayout(mapTab);
    auto* showRow = new QHBoxLayout;
    showRow->addWidget(new QLabel(T("DrivesShow", "Show:"), mapTab));
    showChoice_ = new QComboBox(mapTab);
    showChoice_->setObjectName(QStringLiteral("gridShows"));
    // The list position is cast to GridShows, so these entries must stay in the order of that
    // enum.
    showChoice_->addItems({T("DrivesMismatch", "Mismatch (%)"), T("DrivesSamples", "Samples petrol/gas"),
                           T("DrivesTime", "Time petrol/gas (s)"), T("DrivesChange", "Proposed change")});
    showRow->addWidget(showChoice_);
    showRow->addWidget(new QLabel(T("DrivesLockHint", "A click locks or unlocks a cell."), mapTab), 1);
    mapLayout->addLayout(showRow);
    // Connected after the entries are in: adding the first one changes the current index, and
    // ShowGrid would then reach for grid_ before it is created.
    connect(showChoice_, &QComboBox::currentIndexChanged, this,
            [this](int index) { ShowGrid(static_cast<GridShows>(index)); });
    // Engine speed across, petrol time down, as on the MAP page: the axes in the first row and column, so
    // that grid row and column are the cell's.
    const int lines = static_cast<int>(MapTable::kAxisCount) + 1;
    grid_ = new QTableWidget(lines, lines, mapTab);
    grid_->setObjectName(QStringLiteral("fitGrid"));
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The smaller minimum lets the stretched rows and columns shrink with the window instead of
    // being held at the style's own minimum size.
    grid_->horizontalHeader()->setMinimumSectionSize(10);
    grid_->verticalHeader()->setMinimumSectionSize(10);
    grid_->setMinimumSize(lines * 34, lines * 10);
    for (int row = 0; row < lines; ++row)
        for (int column = 0; column < lines; ++column) {
            // Each position gets its item once, here. FillGrid relies on this and uses the items
            // without checking for null. The axis cells get their background here too, as FillGrid
            // writes only their text.
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            if (row == 0 || column == 0) item->setBackground(palette().color(QPalette::Button));
            grid_->setItem(row, column, item);
        }
    mapLayout->addWidget(grid_, 1);
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // Row 0 and column 0 hold the axes and cannot be locked. ToggleLock takes the column
        // first, the opposite of the signal's order.
        if (row > 0 && column > 0)
            ToggleLock(static_cast<std::size_t>(column), static_cast<std::size_t>(row));
    });
    tabs_->addTab(mapTab, T("DrivesMapTab", "MAP"));

    auto* scatterTab = new QWidget(tabs_);
    auto* scatterLayout = new QVBoxLayout(scatterTab);
    auto* bandRow = new QHBoxLayout;
    bandRow->addWidget(new QLabel(T("DrivesBand", "Engine speed:"), scatterTab));
    band_ = new QComboBox(scatterTab);
    band_->setObjectName(QStringLiteral("band"));
    bandRow->addWidget(band_);
    auto* legend = new QLabel(Fill(T("DrivesScatterLegend", "%s: blue, %s: red"),
                                   {T("DrivesPetrol", "Petrol"), T("DrivesGas", "Gas")}),
                              scatterTab);
    bandRow->addWidget(legend, 1);
    scatterLayout->addLayout(bandRow);
    scatter_ = new ScatterPlot(scatterTab);
    scatter_->SetAxisNames(T("DrivesPressureAxis", "Manifold pressure (0.01 bar)"),
                           T("DrivesPetrolTimeAxis", "Petrol time (µs)"));
    scatterLayout->addWidget(scatter_, 1);
    connect(band_, &QComboBox::currentIndexChanged, this, [this] { FillScatter(); });
    tabs_->addTab(scatterTab, T("DrivesScatterTab", "Petrol against &gas"));

    auto* whatIfTab = new QWidget(tabs_);
    auto* whatIfLayout = new QVBoxLayout(whatIfTab);
    whatIf_ = new WhatIfPlot(whatIfTab);
    whatIf_->SetNames(T("DrivesRecorded", "Gas time as recorded"),
                      T("DrivesWithProposed", "Gas time with the proposed MAP"));
    whatIfLayout->addWidget(whatIf_, 1);
    whatIfMean_ = new QLabel(whatIfTab);
    whatIfMean_->setWordWrap(true);
    whatIfLayout->addWidget(whatIfMean_);
    // Another recording changes only what is replayed; the fit rests on all recordings together,
    // so no refit is needed.
    connect(list_, &QComboBox::currentIndexChanged, this, [this] { FillWhatIf(); });
    tabs_->addTab(whatIfTab, T("DrivesWhatIfTab", "What if"));

    summary_ = new QPlainTextEdit(tabs_);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setReadOnly(true);
    tabs_->addTab(summary_, T("DrivesSummaryTab", "Summary"));

    auto* actions = new QHBoxLayout;
    actions->addWidget(new QLabel(T("DrivesStepLimit", "Step limit:"), this));
    step_ = new QSpinBox(this);
    step_->setObjectName(QStringLiteral("stepLimit"));
    step_->setRange(1, 64);
    step_->setValue(settings_.maxStep);
    actions->addWidget(step_);
    apply_ = new QPushButton(T("DrivesApply", "A&pply"), this);
    apply_->setObjectName(QStringLiteral("apply"));
    undoButton_ = new QPushButton(T("DrivesUndo", "&Undo"), this);
    undoButton_->setObjectName(QStringLiteral("undo"));
    for (QPushButton* button : {apply_, undoButton_}) {
        button->setAutoDefault(false);
        actions->addWidget(button);
    }
    reason_ = new QLabel(this);
    reason_->setObjectName(QStringLiteral("reason"));
    reason_->setWordWrap(true);
    actions->addWidget(reason_, 1);
    layout->addLayout(actions);
    // Connected at the end, because setValue above could otherwise start a Refit while the buttons
    // and the reason label are still missing.
    connect(step_, &QSpinBox::valueChanged, this, &DrivesView::SetStepLimit);
    connect(apply_, &QPushButton::clicked, this, &DrivesView::Apply);
    connect(undoButton_, &QPushButton::clicked, this, &DrivesView::Undo);
}

// A path already in the list is skipped, so a recording does not count twice in the fit; paths are
// compared as they are written. An unreadable file is reported and skipped, and the others are
// still added. The refit comes once, after the whole batch.
void DrivesView::AddRecordings(const std::vector<std::filesystem::path>& paths) {
    for (const std::filesystem::path& path : paths) {
        const bool known = std::any_of(recordings_.begin(), recordings_.end(),
                                       [&](const auto& recording) { return recording->path == path; });
        if (known) continue;
        auto recording = std::make_unique<Recording>(Recording{path, ReadRecording(path)});
        if (!recording->read.ok()) {
            if (platform_.showMessage)
                platform_.showMessage(Fill(T("DrivesUnreadable", "%s cannot be read as a recording."),
                                           {QString::fromStdString(path.filename().string())}),
                                      T("DrivesTitle", "Fit from drives"));
            continue;
        }
        const QString name = QString::fromStdString(path.filename().string());
        // The recording and its list entry are added together, because FillWhatIf uses the list
        // position as the index into recordings_.
        recordings_.push_back(std::move(recording));
        // The first entry added to an empty list becomes the current one, and the signal would
        // replay it against the fit from before. Refit fills that tab once everything is in.
        const QSignalBlocker block(list_);
        list_->addItem(name);
    }
    Refit();
}

// Leaves undo_ alone: an Apply can still be taken back after its recordings are gone.
void DrivesView::ClearRecordings() {
    recordings_.clear();
    const QSignalBlocker block(list_);
    list_->clear();
    Refit();
}

void DrivesView::ShowGrid(GridShows shows) {
    shows_ = shows;
    // The choice may come from code rather than from the combo box. Setting the index then calls
    // this method again through the signal; that inner call finds the index equal, so the
    // recursion ends there.
    if (showChoice_->currentIndex() != static_cast<int>(shows))
        showChoice_->setCurrentIndex(static_cast<int>(shows));
    FillGrid();
}

void DrivesView::ToggleLock(std::size_t column, std::size_t row) {
    // Columns and rows count from 1, as in the grid, because 0 is the axis there. Anything else is
    // ignored before an index is formed from it.
    if (column < 1 || row < 1 || column > MapTable::kAxisCount || row > MapTable::kAxisCount) return;
    auto& locked = settings_.locked[MapCellIndex(column, row)];
    locked = !locked;
    // The locks are part of the settings given to FitFromDrives, so the proposal has to be
    // computed again.
    Refit();
}

void DrivesView::SetStepLimit(int step) {
    settings_.maxStep = step;
    // When the call comes from the spin box the values are equal already and nothing is set, which
    // keeps the signal from going round.
    if (step_->value() != step) step_->setValue(step);
    Refit();
}

// The working image once the ECU is read whole: the cells Apply changes are those it holds. Without an ECU
// the first recording's own configuration shows what the drives say.
std::optional<EcuSections> DrivesView::Base() const {
    // The result is a copy. Later changes to the working image are not seen in base_ until the
    // next Refit.
    if (platform_.session.synchronised()) return platform_.session.workImage();
    for (const auto& recording : recordings_)
        if (auto configuration = RecordingConfiguration(recording->read)) return configuration;
    return std::nullopt;
}

// The pointers refer to the recordings held by recordings_ and are valid only while those stay in
// it; Refit uses them within one call.
std::vector<const RecordingRead*> DrivesView::Reads() const {
    std::vector<const RecordingRead*> reads;
    for (const auto& recording : recordings_) reads.push_back(&recording->read);
    return reads;
}

// Recomputes everything that follows from the recordings, the base and the settings, then
// refreshes all tabs. Without a base or without recordings there is no fit, and the tabs are
// filled with what remains. The Fill methods read base_, fit_ and scatterBands_, so they come
// after these are set.
void DrivesView::Refit() {
    synchronised_ = platform_.session.synchronised();
    base_ = Base();
    const auto reads = Reads();
    if (base_ && !reads.empty()) {
        fit_ = FitFromDrives(reads, *base_, settings_);
        scatterBands_ = SteadyScatter(reads, *base_, settings_);
    } else {
        fit_.reset();
        scatterBands_ = {};
    }
    // A message left by Apply describes the state before this refit, so the label goes back to the
    // current reason.
    status_.clear();
    // Clearing and refilling the list changes its index several times, and each change would draw
    // the scatter again. FillScatter is called once below instead.
    const QSignalBlocker block(band_);
    // Read before the list is cleared, so that the user's band survives the refit. An empty list
    // reports -1, which must not become an array index.
    const int chosen = std::max(0, band_->currentIndex());
    band_->clear();
    for (std::size_t column = 0; column < MapTable::kAxisCount; ++column) {
        // The axis holds hundreds of revolutions: a value of 25 is listed as "2500 rpm".
        const int rpm = base_ ? base_->map.rpmAxis(column) * 100 : 0;
        band_->addItem(QStringLiteral("%1 rpm").arg(rpm));
    }
    // A band without steady samples shows nothing: the fullest band is shown instead.
    int shown = chosen;
    // Only an empty band is replaced. The search keeps the first of equally full bands, and when
    // all are empty the chosen one stays.
    if (scatterBands_[static_cast<std::size_t>(shown)].empty())
        for (std::size_t i = 0; i < scatterBands_.size(); ++i)
            if (scatterBands_[i].size() > scatterBands_[static_cast<std::size_t>(shown)].size())
                shown = static_cast<int>(i);
    band_->setCurrentIndex(shown);
    FillGrid();
    FillScatter();
    FillWhatIf();
    FillSummary();
    UpdateButtons();
}

// Writes the axes and then each cell's text and colour for the view chosen in shows_. A cell
// starts blank and white, and stays so where there is no fit or where the view has nothing to say
// about it.
void DrivesView::FillGrid() {
    const int cells = static_cast<int>(MapTable::kAxisCount);
    for (int i = 1; i <= cells; ++i) {
        // Grid lines count from 1 and the axis functions from 0. Times are divided by 1000 and
        // shown with one decimal, so 2500 appears as "2.5".
        const auto axis = static_cast<std::size_t>(i - 1);
        grid_->item(0, i)->setText(base_ ? QString::number(base_->map.rpmAxis(axis) * 100) : QString());
        grid_->item(i, 0)->setText(base_ ? QString::number(base_->map.timeAxis(axis) / 1000.0, 'f', 1)
                                         : QString());
    }
    // Summed only for the view that shows it, because each recording has to be gone through again
    // for it.
    std::optional<DriveSummary> time;
    if (shows_ == GridShows::Time && base_) {
        time.emplace();
        for (const auto& recording : recordings_) {
            const DriveSummary one = SummariseDrive(recording->read, base_->map);
            for (std::size_t i = 0; i < kMapCellCount; ++i) {
                time->petrolSecondsByCell[i] += one.petrolSecondsByCell[i];
                time->gasSecondsByCell[i] += one.gasSecondsByCell[i];
            }
        }
    }
    // Starts at 1 so that the division below is never by zero and cells with less than a second in
    // total do not get the full colour.
    double mostTime = 1;
    if (time)
        for (std::size_t i = 0; i < kMapCellCount; ++i)
            mostTime = std::max({mostTime, time->petrolSecondsByCell[i], time->gasSecondsByCell[i]});
    for (int row = 1; row <= cells; ++row)
        for (int column = 1; column <= cells; ++column) {
            QTableWidgetItem* item = grid_->item(row, column);
            const std::size_t index =
                MapCellIndex(static_cast<std::size_t>(column), static_cast<std::size_t>(row));
            QString text;
            QColor colour = Qt::white;
            if (fit_) {
                const CellFit& cell = fit_->cells[index];
                switch (shows_) {
                    case GridShows::Mismatch:
                        // A cell for which the fit found no method has no ratio to show and stays
                        // blank. A ratio of 1.08 is written as "+8".
                        if (cell.method != FitMethod::None) {
                            text = QString::asprintf("%+.0f", (cell.ratio - 1.0) * 100.0);
                            colour = MismatchColour(cell.ratio);
                        }
                        break;
                    case GridShows::Samples:
                        if (cell.petrolSamples + cell.gasSamples > 0) {
                            text = QStringLiteral("%1/%2").arg(cell.petrolSamples).arg(cell.gasSamples);
                            // The scarcer fuel decides, as a cell is only as well covered as its
                            // weaker side. With minSamples at 10, a cell with 40 petrol and 25 gas
                            // samples gets 25 / 50, half of the full green.
                            colour = AmountColour(
                                static_cast<double>(std::min(cell.petrolSamples, cell.gasSamples)) /
                                static_cast<double>(settings_.minSamples * 5));
                        }
                        break;
                    case GridShows::Time:
                        if (time && time->petrolSecondsByCell[index] + time->gasSecondsByCell[index] > 0) {
                            text = QStringLiteral("%1/%2")
                                       .arg(std::lround(time->petrolSecondsByCell[index]))
                                       .arg(std::lround(time->gasSecondsByCell[index]));
                            // Here the longer of the two times counts, measured against the
                            // longest time of any cell, so the busiest cell has the full colour.
                            colour = AmountColour(
                                std::max(time->petrolSecondsByCell[index], time->gasSecondsByCell[index]) /
                                mostTime);
                        }
                        break;
                    case GridShows::Change:
                        if (cell.newCell != cell.oldCell) {
                            text = QString::asprintf("%+d", cell.newCell - cell.oldCell);
                            // The colour follows the new value relative to the old: 128 to 140
                            // shows "+12" in the red for a ratio of about 1.09. An old value of 0
                            // is taken as 1 to avoid dividing by zero.
                            colour = MismatchColour(static_cast<double>(cell.newCell) /
                                                    std::max<int>(1, cell.oldCell));
                        } else if (cell.flag == FitFlag::FixCarFirst) {
                            text = T("DrivesFixCarMark", "car!");
                        }
                        break;
                }
                item->setToolTip(QStringLiteral("%1 → %2").arg(cell.oldCell).arg(cell.newCell));
            }
            // Comes after the switch so that the lock's grey wins over the view's colour; the text
            // stays readable in the cell.
            if (settings_.locked[index]) colour = kLockedColour;
            item->setText(text);
            item->setBackground(colour);
            item->setForeground(colour.lightness() < 110 ? Qt::white : Qt::black);
        }
}

void DrivesView::FillScatter() {
    // The position in the list is the index of the band. An empty list gives -1, and the plot is
    // then emptied.
    const int index = band_->currentIndex();
    scatter_->SetPoints(index >= 0 ? scatterBands_[static_cast<std::size_t>(index)]
                                   : std::vector<ScatterPoint>{});
}

void DrivesView::FillWhatIf() {
    const int index = list_->currentIndex();
    // There is nothing to replay without a fit, without a base or without a chosen recording. Plot
    // and text are emptied together, so no result of an earlier fit stays on show.
    if (!fit_ || !base_ || index < 0 || static_cast<std::size_t>(index) >= recordings_.size()) {
        whatIf_->SetReplay({});
        whatIfMean_->clear();
        return;
    }
    WhatIfReplay replay =
        ReplayWithMap(recordings_[static_cast<std::size_t>(index)]->read, *base_, fit_->proposed);
    // The text is made before the replay is moved into the plot, since it still reads the samples
    // and the mean. A mean ratio of 1.04 reads "104.0 %".
    whatIfMean_->setText(
        replay.samples.empty()
            ? T("DrivesWhatIfNoGas", "The recording has no gas injection to replay.")
            : Fill(T("DrivesWhatIfMean",
                     "With the proposed MAP the gas times would be %s of the recorded ones."),
                   {QString::number(replay.meanRatio * 100.0, 'f', 1) + QStringLiteral(" %")}));
    whatIf_->SetReplay(std::move(replay));
}

QString DrivesView::summaryText() const {
    return summary_->toPlainText();
}

void DrivesView::FillSummary() {
    QStringList lines;
    // Without a base an empty table stands in, so the recordings can still be summarised by fuel,
    // change-overs and pressure.
    const MapTable grid = base_ ? base_->map : MapTable{};
    for (const auto& recording : recordings_) {
        const DriveSummary summary = SummariseDrive(recording->read, grid);
        lines << QString::fromStdString(recording->path.filename().string());
        lines << Fill(
            T("DrivesSummaryFuel", "Petrol %s s, gas %s s, %s on gas"),
            {QString::number(summary.petrolSeconds, 'f', 0), QString::number(summary.gasSeconds, 'f', 0),
             QString::number(summary.gasShare * 100.0, 'f', 0) + QStringLiteral(" %")});
        lines << Fill(T("DrivesSummaryChangeOvers", "Change-overs: %d"),
                      {QString::number(summary.changeOvers.size())});
        for (const ChangeOver& change : summary.changeOvers)
            lines << QStringLiteral("  ") + Fill(T("DrivesSummaryChangeOver", "at %s s to %s, reducer %s °C"),
                                                 {QString::number(change.seconds, 'f', 1),
                                                  change.to == FuelMode::Gas ? T("DrivesGas", "Gas")
                                                                             : T("DrivesPetrol", "Petrol"),
                                                  QString::number(change.reducerTemp)});
        // The pressure is an optional: it has no value when the recording holds no gas driving
        // under load, and a sentence takes its place.
        lines << (summary.lowestGasPressureUnderLoad
                      ? Fill(T("DrivesSummaryPressure", "Lowest gas pressure under load: %s bar at %s s"),
                             {QString::number(*summary.lowestGasPressureUnderLoad, 'f', 2),
                              QString::number(summary.lowestGasPressureSeconds, 'f', 1)})
                      : T("DrivesSummaryNoLoad", "Never under load on gas."));
        lines << QString();
    }
    if (fit_)
        lines << Fill(T("DrivesSummarySteady", "Steady samples: petrol %d, gas %d; cells to change: %d"),
                      {QString::number(fit_->steadyPetrolSamples), QString::number(fit_->steadyGasSamples),
                       QString::number(fit_->changedCells)});
    summary_->setPlainText(lines.join(QLatin1Char('\n')));
}

// Names the first thing that stands in the way, from the connection to the proposal, and so must
// follow the conditions of applyEnabled. The working image is asked about the MAP table only after
// the session is known to be synchronised.
QString DrivesView::applyReason() const {
    if (!platform_.session.synchronised())
        return T("DrivesNoEcu", "Apply needs a connected ECU that has been read whole.");
    if (recordings_.empty())
        return T("DrivesNoRecordings", "Add recordings of a drive on petrol and one on gas.");
    if (!MapTableOn())
        return T("DrivesMapTableOff",
                 "The MAP table is off on the parameter page: its cells would have no effect.");
    if (!fit_ || fit_->changedCells == 0) return T("DrivesNothingToApply", "The drives call for no change.");
    return Fill(T("DrivesReady", "%d cells to change; a backup is kept first."),
                {QString::number(fit_->changedCells)});
}

// The ECU uses the MAP table's cells only while the table is on; the page's grid is then editable too.
bool DrivesView::MapTableOn() const {
    return platform_.session.workImage().recordA.Get(RecordA::mapTableEnabled) != 0;
}

bool DrivesView::applyEnabled() const {
    // The order matters: the working image is read only once the session is synchronised, and fit_
    // is looked into only when it holds a fit.
    return platform_.session.synchronised() && MapTableOn() && fit_ && fit_->changedCells > 0;
}

bool DrivesView::undoEnabled() const {
    // Undo writes to the working image as Apply does, so it needs the ECU too, but it does not ask
    // whether the MAP table is on.
    return platform_.session.synchronised() && !undo_.empty();
}

void DrivesView::UpdateButtons() {
    apply_->setEnabled(applyEnabled());
    undoButton_->setEnabled(undoEnabled());
    // A status set by Apply takes precedence over the reason until the next Refit clears it.
    reason_->setText(status_.isEmpty() ? applyReason() : status_);
}

// Puts the proposed cells into the working image and keeps what is needed to take them back.
// Nothing is changed until the conditions hold after the fresh refit and the backup has succeeded.
void DrivesView::Apply() {
    // The cells are judged against the working image as it is at this moment.
    Refit();
    if (!applyEnabled()) return;
    // A backup that reports false stops here, before the first cell is touched.
    if (platform_.backUp && !platform_.backUp()) return;
    MapTable& map = platform_.session.workImage().map;
    // A copy, not a reference: tablesChanged is given the table as it was before the writes.
    const MapTable before = map;
    std::vector<CellUndo> changed;
    for (const CellFit& cell : fit_->cells) {
        // Compared with the live table, so that only cells that really change are written and can
        // be undone.
        if (cell.newCell == map.cell(cell.column, cell.row)) continue;
        changed.push_back({cell.column, cell.row, map.cell(cell.column, cell.row), cell.newCell});
        map.setCell(cell.column, cell.row, cell.newCell);
    }
    // Replaces the previous list, so Undo reaches back one Apply and no further.
    undo_ = std::move(changed);
    if (platform_.tablesChanged) platform_.tablesChanged(before);
    // The new values become the base for the next proposal. This also clears status_, which is why
    // the message is set only afterwards and the buttons are updated a second time.
    Refit();
    status_ = Fill(T("DrivesApplied", "%d cells went into the working values; Undo takes them back."),
                   {QString::number(undo_.size())});
    UpdateButtons();
}

void DrivesView::Undo() {
    if (!undoEnabled()) return;
    // If Apply took a cell from 128 to 140 and it still holds 140, it goes back to 128; if it
    // holds 145 by now, it stays at 145.
    MapTable& map = platform_.session.workImage().map;
    const MapTable before = map;
    // A cell the fitter has changed since (or another ECU's cell) is left as it is.
    for (const CellUndo& cell : undo_)
        if (map.cell(cell.column, cell.row) == cell.applied) map.setCell(cell.column, cell.row, cell.before);
    // The list is emptied even if some cells were left alone, so an Apply can be undone only once.
    undo_.clear();
    if (platform_.tablesChanged) platform_.tablesChanged(before);
    // Fits against the restored values, so the same cells are proposed again, and replaces Apply's
    // message with the current reason.
    Refit();
}

}  // namespace k42::app
