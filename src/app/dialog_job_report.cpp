/*
 * Lets the user pick the checks and the workshop details for a job report. The constructor fills
 * the widgets and preselects the latest checks; beforeCheck, afterCheck and workshop read the
 * widgets at the moment they are called, so the caller has to ask while the dialog still exists.
 * In both boxes index 0 stands for no check.
 */
#include "app/dialog_job_report.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "calib/job_report_sources.hpp"

namespace k42::app {

DialogJobReport::DialogJobReport(const std::filesystem::path& checksFolder, const WorkshopDetails& workshop,
                                 const Texts& texts, QWidget* parent)
    : QDialog(parent), checksFolder_(checksFolder) {
    setWindowTitle(texts.title);
    before_ = new QComboBox(this);
    after_ = new QComboBox(this);
    // The kept checks by name, oldest first (their names carry the time); the first entry is none.
    const QStringList names = QDir(QString::fromStdString(checksFolder.string()))
                                  .entryList({QStringLiteral("check-*.txt")}, QDir::Files, QDir::Name);
    for (QComboBox* choice : {before_, after_}) {
        choice->addItem(texts.none);
        choice->addItems(names);
    }
    const std::vector<std::filesystem::path> latest = LatestChecksOfOneVehicle(checksFolder);
    // On a box that cannot be edited, setCurrentText changes nothing when the name is not in the
    // list, so "none" stays chosen.
    const auto choose = [](QComboBox& choice, const std::filesystem::path& path) {
        choice.setCurrentText(QString::fromStdString(path.filename().string()));
    };
    // Two checks fill both boxes. A single one goes to "after" and leaves "before" at none; with
    // no checks both stay at none.
    if (latest.size() == 2) choose(*before_, latest[0]);
    if (!latest.empty()) choose(*after_, latest.back());
    name_ = new QLineEdit(QString::fromStdString(workshop.name), this);
    address_ = new QPlainTextEdit(QString::fromStdString(workshop.address), this);
    // Tab moves on to the next field instead of being typed into the address.
    address_->setTabChangesFocus(true);
    // Room for four lines: at a line spacing of 16 pixels this gives 76.
    address_->setFixedHeight(address_->fontMetrics().lineSpacing() * 4 + 12);

    auto* form = new QFormLayout;
    form->addRow(texts.before, before_);
    form->addRow(texts.after, after_);
    form->addRow(texts.workshopName, name_);
    form->addRow(texts.workshopAddress, address_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(texts.write);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Gives nothing for entry 0 and for -1, the index of an empty selection. The list holds bare file
// names, so the folder is put in front.
std::optional<std::filesystem::path> DialogJobReport::Chosen(const QComboBox& choice) const {
    if (choice.currentIndex() <= 0) return std::nullopt;
    return checksFolder_ / choice.currentText().toStdString();
}

std::optional<std::filesystem::path> DialogJobReport::beforeCheck() const {
    return Chosen(*before_);
}

std::optional<std::filesystem::path> DialogJobReport::afterCheck() const {
    return Chosen(*after_);
}

// Only the outer white space goes; line breaks inside the address stay.
WorkshopDetails DialogJobReport::workshop() const {
    return {name_->text().trimmed().toStdString(), address_->toPlainText().trimmed().toStdString()};
}

}  // namespace k42::app
