/*
 * Shows a vehicle record as labelled edits and reads it back. The constructor makes one row per
 * entry of kItems in the same order, and the other methods rely on rows_[i] belonging to
 * kItems[i]. Show keeps the record in shown_, and Vehicle starts from that copy, so a member
 * without a row comes back as it was shown. The notes are no entry of kItems, so each method
 * handles them separately.
 */
#include "app/library_form.hpp"

#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <array>

namespace k42::app {

namespace {

struct FormItem {
    std::string_view key;  // the language key of its label, and the edit's object name
    const char* own;       // the built-in label
    std::string VehicleData::*text;
};

// The items in the order the form shows them; cylinders and odometer are numbers and have no text member.
constexpr std::array kItems = {
    FormItem{"LibraryMake", "Make:", &VehicleData::make},
    FormItem{"LibraryModel", "Model:", &VehicleData::model},
    FormItem{"LibraryEngineCode", "Engine code:", &VehicleData::engineCode},
    FormItem{"LibraryEngineSize", "Engine size:", &VehicleData::engineSize},
    FormItem{"LibraryCylinders", "Cylinders:", nullptr},
    FormItem{"LibraryInjectorMake", "Injector make:", &VehicleData::injectorMake},
    FormItem{"LibraryReducerMake", "Reducer make:", &VehicleData::reducerMake},
    FormItem{"LibraryNozzleSize", "Nozzle size:", &VehicleData::nozzleSize},
    FormItem{"LibraryOdometer", "Odometer (km):", nullptr},
    FormItem{"LibraryCustomer", "Customer:", &VehicleData::customer},
    FormItem{"LibraryDate", "Date:", &VehicleData::date},
    FormItem{"LibraryFirmware", "Firmware:", &VehicleData::firmware},
    FormItem{"LibraryVin", "VIN:", &VehicleData::vin},
};

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

LibraryForm::LibraryForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LibraryForm"));
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const FormItem& item : kItems) {
        Row row{item.key, new QLabel(QString::fromLatin1(item.own), this), new QLineEdit(this)};
        row.edit->setObjectName(QString::fromLatin1(item.key.data(), qsizetype(item.key.size())));
        // A validator still lets unfinished input stand, such as a 0 for the cylinders, so Vehicle
        // checks the numbers again.
        if (item.key == "LibraryCylinders")
            row.edit->setValidator(new QIntValidator(1, kMaxCylinders, row.edit));
        else if (item.key == "LibraryOdometer")
            row.edit->setValidator(new QIntValidator(0, int(kMaxOdometerKm), row.edit));
        else if (item.key == "LibraryVin")
            row.edit->setMaxLength(17);
        // The firmware is the configuration's: the fitter does not choose it.
        if (item.key == "LibraryFirmware") row.edit->setReadOnly(true);
        layout->addRow(row.label, row.edit);
        rows_.push_back(row);
    }
    notesLabel_ = new QLabel(QStringLiteral("Notes:"), this);
    notes_ = new QPlainTextEdit(this);
    notes_->setObjectName(QStringLiteral("LibraryNotes"));
    notes_->setTabChangesFocus(true);
    notes_->setMinimumHeight(60);
    layout->addRow(notesLabel_, notes_);
}

void LibraryForm::ApplyTexts(const Texts& text) {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i].label->setText(text(kItems[i].key, QString::fromLatin1(kItems[i].own)));
    notesLabel_->setText(text("LibraryNotes", QStringLiteral("Notes:")));
}

QLineEdit& LibraryForm::field(std::string_view key) const {
    for (const Row& row : rows_)
        if (row.key == key) return *row.edit;
    // A key without a row gets the first row's edit, LibraryMake; the constructor has filled
    // rows_, so front() exists.
    return *rows_.front().edit;
}

void LibraryForm::Show(const VehicleData& vehicle) {
    shown_ = vehicle;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Stays empty for a number the record does not have, which clears what the previous
        // vehicle left in the edit.
        QString value;
        if (kItems[i].text)
            value = FromUtf8(vehicle.*kItems[i].text);
        else if (kItems[i].key == "LibraryCylinders" && vehicle.cylinders)
            value = QString::number(*vehicle.cylinders);
        else if (kItems[i].key == "LibraryOdometer" && vehicle.odometerKm)
            value = QString::number(*vehicle.odometerKm);
        rows_[i].edit->setText(value);
        // Setting the text leaves the cursor at its end; moving it back shows the beginning of a
        // text longer than the edit.
        rows_[i].edit->setCursorPosition(0);
    }
    notes_->setPlainText(FromUtf8(vehicle.notes));
}

void LibraryForm::Clear() {
    // The empty record also replaces shown_, so the next Vehicle carries nothing over from the
    // vehicle shown before.
    Show({});
}

// Stops at the first number that does not pass and returns nothing, with problem set to that row's
// label as displayed; on success problem is left untouched.
std::optional<VehicleData> LibraryForm::Vehicle(QString& problem) const {
    VehicleData vehicle = shown_;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const QString value = rows_[i].edit->text().trimmed();
        if (kItems[i].text) {
            vehicle.*kItems[i].text = value.toStdString();
            continue;
        }
        bool number = true;
        // The 0 for an empty edit is only a filler: below, empty becomes nullopt, while a typed 0
        // in the odometer is kept as 0.
        const qlonglong read = value.isEmpty() ? 0 : value.toLongLong(&number);
        // Parsing alone is not enough: 0 cylinders reads as a number but lies below the
        // validator's minimum of 1, so it is refused here. This also keeps the later cast to int
        // in range.
        if (!value.isEmpty() && (!number || !rows_[i].edit->hasAcceptableInput())) {
            problem = rows_[i].label->text();
            return std::nullopt;
        }
        // The number items are told apart by key, and the else branch takes whatever is not the
        // cylinders as the odometer; a further number item needs a branch here and in Show.
        if (kItems[i].key == "LibraryCylinders")
            vehicle.cylinders = value.isEmpty() ? std::nullopt : std::optional<int>(int(read));
        else
            vehicle.odometerKm = value.isEmpty() ? std::nullopt : std::optional<long long>(read);
    }
    // Unlike the single-line texts, the notes are not trimmed.
    vehicle.notes = notes_->toPlainText().toStdString();
    return vehicle;
}

}  // namespace k42::app
