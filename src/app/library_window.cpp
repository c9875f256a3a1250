#include "app/library_window.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "app/backup_chooser.hpp"
#include "app/library_form.hpp"
#include "files/config_backup.hpp"
#include "files/config_file.hpp"

namespace k42::app {

namespace {

// The list's columns: the label keys of the form's items (without their colons) and the members shown.
struct Column {
    std::string_view key;
    const char* own;
    std::string VehicleData::*field;
};
const std::array kColumns = {
    Column{"LibraryMake", "Make:", &VehicleData::make},
    Column{"LibraryModel", "Model:", &VehicleData::model},
    Column{"LibraryEngineCode", "Engine code:", &VehicleData::engineCode},
    Column{"LibraryFirmware", "Firmware:", &VehicleData::firmware},
    Column{"LibraryCustomer", "Customer:", &VehicleData::customer},
    Column{"LibraryDate", "Date:", &VehicleData::date},
};

QString WithoutColon(QString text) {
    text = text.trimmed();
    while (text.endsWith(u':') || text.endsWith(QChar(0xFF1A))) text.chop(1);
    return text;
}

// The language files write the values as printf would: each "%s" or "%d" in turn takes the next value.
QString Filled(QString text, const QStringList& values) {
    for (const QString& value : values) {
        const qsizetype s = text.indexOf(QStringLiteral("%s"));
        const qsizetype d = text.indexOf(QStringLiteral("%d"));
        const qsizetype at = s < 0 ? d : d < 0 ? s : std::min(s, d);
        if (at < 0)
            text += QStringLiteral(" ") + value;
        else
            text.replace(at, 2, value);
    }
    return text;
}

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

std::string MinuteNow() {
    const BackupTime now = BackupTimeNow();
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", now.year, now.month, now.day, now.hour,
                  now.minute);
    return text;
}

QPushButton* Button(const char* name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

LibraryWindow::LibraryWindow(LibraryWindowHooks hooks, QWidget* parent)
    : QDialog(parent), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("LibraryWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);

    auto* filterRow = new QGridLayout;
    searchLabel_ = new QLabel(this);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("LibrarySearch"));
    search_->setClearButtonEnabled(true);
    filterRow->addWidget(searchLabel_, 0, 0);
    filterRow->addWidget(search_, 0, 1, 1, 3);
    filters_ = {Filter{"LibraryMake", "Make:", &VehicleData::make},
                Filter{"LibraryModel", "Model:", &VehicleData::model},
                Filter{"LibraryEngineCode", "Engine code:", &VehicleData::engineCode},
                Filter{"LibraryFirmware", "Firmware:", &VehicleData::firmware}};
    for (std::size_t i = 0; i < filters_.size(); ++i) {
        Filter& filter = filters_[i];
        filter.label = new QLabel(this);
        filter.choice = new QComboBox(this);
        filter.choice->setObjectName(QString::fromLatin1(filter.key.data(), qsizetype(filter.key.size())) +
                                     QStringLiteral("Filter"));
        filter.choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        filter.choice->setMinimumContentsLength(8);
        const int row = 1 + int(i) / 2;
        const int column = 2 * (int(i) % 2);
        filterRow->addWidget(filter.label, row, column);
        filterRow->addWidget(filter.choice, row, column + 1);
        connect(filter.choice, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    }
    filterRow->setColumnStretch(1, 1);
    filterRow->setColumnStretch(3, 1);
    layout->addLayout(filterRow);
    connect(search_, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* listSide = new QWidget(splitter);
    auto* listLayout = new QVBoxLayout(listSide);
    listLayout->setContentsMargins(0, 0, 0, 0);
    list_ = new QTableWidget(0, int(kColumns.size()), listSide);
    list_->setObjectName(QStringLiteral("LibraryList"));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setWordWrap(false);
    listLayout->addWidget(list_, 1);
    count_ = new QLabel(listSide);
    count_->setObjectName(QStringLiteral("LibraryCount"));
    listLayout->addWidget(count_);
    refused_ = new QLabel(listSide);
    refused_->setObjectName(QStringLiteral("LibraryRefused"));
    refused_->setWordWrap(true);
    listLayout->addWidget(refused_);
    connect(list_, &QTableWidget::itemSelectionChanged, this, [this] { ShowChosen(); });

    // On a laptop screen at a large scale the form is taller than the window can be: it scrolls.
    auto* formScroller = new QScrollArea(splitter);
    formScroller->setObjectName(QStringLiteral("LibraryFormScroller"));
    formScroller->setWidgetResizable(true);
    formScroller->setFrameShape(QFrame::NoFrame);
    formScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* formSide = new QWidget(formScroller);
    auto* formLayout = new QVBoxLayout(formSide);
    formLayout->setContentsMargins(0, 0, 0, 0);
    form_ = new LibraryForm(formSide);
    formLayout->addWidget(form_);
    // The button stands on the label's line: on a laptop screen the form has no height to spare.
    auto* backupsRow = new QHBoxLayout;
    backupsLabel_ = new QLabel(formSide);
    tieBackup_ = Button("LibraryTieBackup", formSide);
    backupsRow->addWidget(backupsLabel_);
    backupsRow->addStretch(1);
    backupsRow->addWidget(tieBackup_);
    formLayout->addLayout(backupsRow);
    backups_ = new QListWidget(formSide);
    backups_->setObjectName(QStringLiteral("LibraryBackups"));
    backups_->setMinimumHeight(50);
    formLayout->addWidget(backups_, 1);
    connect(tieBackup_, &QPushButton::clicked, this, [this] { TieBackupToChosen(); });
    formScroller->setWidget(formSide);
    splitter->addWidget(listSide);
    splitter->addWidget(formScroller);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("LibraryMessage"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    compare_ = Button("LibraryCompare", this);
    send_ = Button("LibrarySend", this);
    if (hooks_.openOffline) openOffline_ = Button("LibraryOpenOffline", this);
    fromEcu_ = Button("LibraryFromEcu", this);
    save_ = Button("LibrarySave", this);
    close_ = Button("LibraryClose", this);
    for (QPushButton* button : {compare_, send_, openOffline_, fromEcu_, save_})
        if (button) buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    connect(compare_, &QPushButton::clicked, this, [this] { CompareChosen(); });
    connect(send_, &QPushButton::clicked, this, [this] { SendChosen(); });
    if (openOffline_) connect(openOffline_, &QPushButton::clicked, this, [this] { OpenChosenOffline(); });
    connect(fromEcu_, &QPushButton::clicked, this, [this] { StartFromEcu(); });
    connect(save_, &QPushButton::clicked, this, [this] { Save(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::close);

    // The ECU comes and goes while the window is open: what needs it follows.
    connect(&ecuWatch_, &QTimer::timeout, this, [this] { UpdateButtons(); });
    ecuWatch_.start(500);

    ApplyTexts();
    Reload();
    // The form is never empty for nothing: the first entry shows until the fitter chooses.
    if (!shown_.empty()) list_->selectRow(0);
    resize(1000, 700);
}

QString LibraryWindow::Text(std::string_view key, const char* own) const {
    return hooks_.text(key, QString::fromUtf8(own));
}

void LibraryWindow::ApplyTexts() {
    setWindowTitle(Text("LibraryTitle", "Configuration library"));
    searchLabel_->setText(Text("LibrarySearch", "Search:"));
    for (Filter& filter : filters_) {
        filter.label->setText(Text(filter.key, filter.own));
        if (filter.choice->count() > 0) filter.choice->setItemText(0, Text("LibraryAll", "(all)"));
    }
    QStringList headers;
    for (const Column& column : kColumns) headers << WithoutColon(Text(column.key, column.own));
    list_->setHorizontalHeaderLabels(headers);
    form_->ApplyTexts([this](std::string_view key, const QString& own) { return hooks_.text(key, own); });
    backupsLabel_->setText(Text("LibraryBackups", "Backups of this vehicle:"));
    tieBackup_->setText(Text("LibraryTieBackup", "&Tie a backup..."));
    compare_->setText(Text("LibraryCompare", "&Compare"));
    send_->setText(Text("LibrarySend", "Send to &ECU"));
    if (openOffline_) openOffline_->setText(Text("LibraryOpenOffline", "&Open offline"));
    fromEcu_->setText(Text("LibraryFromEcu", "&New from ECU"));
    save_->setText(Text("LibrarySave", "&Save"));
    close_->setText(Text("LibraryClose", "C&lose"));
    ApplyFilter();
    UpdateButtons();
}

QComboBox& LibraryWindow::filter(std::string_view key) {
    for (Filter& filter : filters_)
        if (filter.key == key) return *filter.choice;
    return *filters_.front().choice;
}

void LibraryWindow::Reload() {
    listing_ = ListLibrary(hooks_.workingDirectory);
    FillFilters();
    ApplyFilter();
    if (listing_.refused.empty()) {
        refused_->hide();
        return;
    }
    // Each refused file with its reason, as the library gives it, for whoever mends the file.
    QStringList reasons;
    for (const LibraryProblem& problem : listing_.refused)
        reasons << FromUtf8(problem.file.filename().string() + ": " + problem.error);
    refused_->setText(Filled(Text("LibraryRefused", "%d entries could not be read:"),
                             {QString::number(listing_.refused.size())}) +
                      QStringLiteral("\n") + reasons.join(QStringLiteral("\n")));
    refused_->show();
}

// Each filter offers the values the entries hold, once each however they are written, sorted; the value
// chosen before stays chosen while an entry still holds it.
void LibraryWindow::FillFilters() {
    for (Filter& filter : filters_) {
        const QString chosen = filter.choice->currentData().toString();
        std::map<std::string, std::string> values;  // folded -> as first written
        for (const LibraryEntry& entry : listing_.entries) {
            const std::string& value = entry.vehicle.*filter.field;
            if (!value.empty()) values.emplace(FoldCase(value), value);
        }
        const QSignalBlocker quiet(filter.choice);
        filter.choice->clear();
        filter.choice->addItem(Text("LibraryAll", "(all)"), QString());
        for (const auto& [folded, value] : values) filter.choice->addItem(FromUtf8(value), FromUtf8(value));
        const int at = chosen.isEmpty() ? 0 : filter.choice->findData(chosen);
        filter.choice->setCurrentIndex(std::max(at, 0));
    }
}

void LibraryWindow::ApplyFilter() {
    if (!list_) return;
    std::vector<std::string> chosenIds;
    for (const LibraryEntry* entry : Chosen()) chosenIds.push_back(entry->id);
    LibraryFilter wanted;
    wanted.search = search_->text().toStdString();
    wanted.make = filter("LibraryMake").currentData().toString().toStdString();
    wanted.model = filter("LibraryModel").currentData().toString().toStdString();
    wanted.engineCode = filter("LibraryEngineCode").currentData().toString().toStdString();
    wanted.firmware = filter("LibraryFirmware").currentData().toString().toStdString();
    shown_ = FilterLibrary(listing_.entries, wanted);

    const QSignalBlocker quiet(list_);
    list_->clearSelection();
    list_->setRowCount(int(shown_.size()));
    for (int row = 0; row < int(shown_.size()); ++row)
        for (int column = 0; column < int(kColumns.size()); ++column) {
            auto* item = new QTableWidgetItem(
                FromUtf8(shown_[std::size_t(row)].vehicle.*kColumns[std::size_t(column)].field));
            item->setData(Qt::UserRole, FromUtf8(shown_[std::size_t(row)].id));
            list_->setItem(row, column, item);
        }
    list_->resizeColumnsToContents();
    for (int row = 0; row < int(shown_.size()); ++row)
        if (std::find(chosenIds.begin(), chosenIds.end(), shown_[std::size_t(row)].id) != chosenIds.end())
            list_->selectionModel()->select(list_->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    count_->setText(Filled(Text("LibraryCount", "%d of %d entries"),
                           {QString::number(shown_.size()), QString::number(listing_.entries.size())}));
    ShowChosen();
}

std::vector<const LibraryEntry*> LibraryWindow::Chosen() const {
    std::vector<const LibraryEntry*> chosen;
    if (!list_ || !list_->selectionModel()) return chosen;
    for (const QModelIndex& row : list_->selectionModel()->selectedRows())
        if (row.row() >= 0 && row.row() < int(shown_.size()))
            chosen.push_back(&shown_[std::size_t(row.row())]);
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

bool LibraryWindow::Choose(const std::string& id) {
    for (int row = 0; row < int(shown_.size()); ++row)
        if (shown_[std::size_t(row)].id == id) {
            list_->clearSelection();
            list_->selectRow(row);
            return true;
        }
    return false;
}

void LibraryWindow::ShowChosen() {
    const std::vector<const LibraryEntry*> chosen = Chosen();
    backups_->clear();
    if (chosen.size() == 1) {
        newConfiguration_.reset();
        form_->Show(chosen.front()->vehicle);
        for (const std::filesystem::path& backup : BackupsOfEntry(hooks_.workingDirectory, *chosen.front()))
            backups_->addItem(FromUtf8(backup.filename().string()));
    } else if (!newConfiguration_) {
        form_->Clear();
    }
    UpdateButtons();
}

void LibraryWindow::UpdateButtons() {
    const std::size_t chosen = Chosen().size();
    const bool ecuRead = hooks_.ecuRead();
    compare_->setEnabled(chosen == 2);
    send_->setEnabled(chosen == 1 && ecuRead);
    if (openOffline_) openOffline_->setEnabled(chosen == 1);
    fromEcu_->setEnabled(ecuRead);
    save_->setEnabled(chosen == 1 || newConfiguration_.has_value());
    tieBackup_->setEnabled(chosen == 1);
    const QString needsEcu =
        ecuRead ? QString() : Text("LibraryNeedsEcu", "Needs a connected ECU that has been read whole.");
    send_->setToolTip(needsEcu);
    fromEcu_->setToolTip(needsEcu);
}

void LibraryWindow::Tell(const QString& text, bool problem) {
    message_->setText(text);
    message_->setProperty("problem", problem);
    message_->setStyleSheet(problem ? QStringLiteral("color: #b00000;") : QString());
}

QString LibraryWindow::EntryName(const LibraryEntry& entry) const {
    QString name = FromUtf8(entry.id);
    for (const std::string* part : {&entry.vehicle.make, &entry.vehicle.model})
        if (!part->empty()) name += QStringLiteral(" ") + FromUtf8(*part);
    return name;
}

void LibraryWindow::StartFromEcu() {
    if (!hooks_.ecuRead()) return;
    newConfiguration_ = hooks_.ecuConfiguration();
    VehicleData vehicle;
    vehicle.vin = hooks_.vin();
    // A car of this VIN in the library already: its description is the best guess.
    if (!vehicle.vin.empty())
        for (const LibraryEntry& entry : listing_.entries)
            if (FoldCase(entry.vehicle.vin) == FoldCase(vehicle.vin)) {
                vehicle = entry.vehicle;
                vehicle.backups.clear();
                vehicle.notes.clear();
                vehicle.odometerKm.reset();
            }
    vehicle.vin = hooks_.vin();
    vehicle.date = MinuteNow();
    const ConfigFileVersionCheck version = CheckConfigFileVersion(*newConfiguration_);
    vehicle.firmware = FirmwareText(version.header);
    {
        const QSignalBlocker quiet(list_);
        list_->clearSelection();
    }
    form_->Show(vehicle);
    backups_->clear();
    Tell(Text("LibraryNewHint", "Fill in what you know of the vehicle, then Save."), false);
    UpdateButtons();
    form_->field("LibraryMake").setFocus();
}

void LibraryWindow::Save() {
    QString field;
    std::optional<VehicleData> vehicle = form_->Vehicle(field);
    if (!vehicle) {
        Tell(Filled(Text("LibraryNotANumber", "%s is not a number in its range."), {WithoutColon(field)}),
             true);
        return;
    }
    const QString notChanged = Text("LibraryNotWritten", "The library was not changed: %s");
    if (newConfiguration_) {
        const LibraryEntryRead added = AddToLibrary(hooks_.workingDirectory, *newConfiguration_, *vehicle);
        if (!added.entry) return Tell(Filled(notChanged, {FromUtf8(added.error)}), true);
        newConfiguration_.reset();
        search_->clear();
        for (Filter& filter : filters_) filter.choice->setCurrentIndex(0);
        Reload();
        Choose(added.entry->id);
        Tell(Filled(Text("LibraryAdded", "Kept in the library as %s."), {FromUtf8(added.entry->id)}), false);
        return;
    }
    const std::vector<const LibraryEntry*> chosen = Chosen();
    if (chosen.size() != 1) return;
    const std::string id = chosen.front()->id;
    const FileWriteResult written = UpdateLibraryEntry(hooks_.workingDirectory, id, *vehicle);
    if (!written) return Tell(Filled(notChanged, {FromUtf8(written.error)}), true);
    Reload();
    Choose(id);
    Tell(Filled(Text("LibrarySaved", "%s is saved."), {FromUtf8(id)}), false);
}

void LibraryWindow::SendChosen() {
    const std::vector<const LibraryEntry*> chosen = Chosen();
    if (chosen.size() != 1 || !hooks_.ecuRead()) return;
    hooks_.sendToEcu(chosen.front()->configuration);
}

void LibraryWindow::CompareChosen() {
    const std::vector<const LibraryEntry*> chosen = Chosen();
    if (chosen.size() != 2) return;
    hooks_.compare(chosen[0]->configuration, EntryName(*chosen[0]), chosen[1]->configuration,
                   EntryName(*chosen[1]));
}

void LibraryWindow::OpenChosenOffline() {
    const std::vector<const LibraryEntry*> chosen = Chosen();
    if (chosen.size() != 1 || !hooks_.openOffline) return;
    hooks_.openOffline(chosen.front()->configuration);
}

void LibraryWindow::TieBackupToChosen() {
    const std::vector<const LibraryEntry*> chosen = Chosen();
    if (chosen.size() != 1) return;
    const LibraryEntry entry = *chosen.front();
    const std::vector<std::filesystem::path> tied = BackupsOfEntry(hooks_.workingDirectory, entry);
    std::vector<std::filesystem::path> offered;
    for (const std::filesystem::path& backup : ListBackups(hooks_.workingDirectory))
        if (std::find(tied.begin(), tied.end(), backup) == tied.end()) offered.push_back(backup);
    BackupChooser chooser(offered, hooks_.text, this);
    if (chooser.exec() != QDialog::Accepted || chooser.chosen().empty()) return;
    const std::string backup = chooser.chosen();
    // The same call as k42ctl's tie: the entry is read again and written with the backup's name added.
    const FileWriteResult written = TieBackupToEntry(hooks_.workingDirectory, entry.id, backup);
    if (!written)
        return Tell(
            Filled(Text("LibraryNotWritten", "The library was not changed: %s"), {FromUtf8(written.error)}),
            true);
    Reload();
    Choose(entry.id);
    Tell(Filled(Text("LibraryTied", "%s is tied to %s."), {FromUtf8(backup), EntryName(entry)}), false);
}

}  // namespace k42::app
