#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>
#include <optional>

#include "files/settings_files.hpp"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace k42::app {

// File > Job report: the checks the report shows before and after the job (the last two of the vehicle
// checked last, unless the fitter chooses others) and the workshop that heads it. The workshop is the
// settings' (Workshop.ini), edited here where it is used.
class DialogJobReport : public QDialog {
    Q_OBJECT
  public:
    struct Texts {
        QString title;
        QString before;
        QString after;
        QString none;
        QString workshopName;
        QString workshopAddress;
        QString write;
    };

    DialogJobReport(const std::filesystem::path& checksFolder, const WorkshopDetails& workshop,
                    const Texts& texts, QWidget* parent);

    std::optional<std::filesystem::path> beforeCheck() const;
    std::optional<std::filesystem::path> afterCheck() const;
    WorkshopDetails workshop() const;

    QComboBox& beforeChoice() { return *before_; }
    QComboBox& afterChoice() { return *after_; }
    QLineEdit& workshopName() { return *name_; }
    QPlainTextEdit& workshopAddress() { return *address_; }

  private:
    std::optional<std::filesystem::path> Chosen(const QComboBox& choice) const;

    std::filesystem::path checksFolder_;
    QComboBox* before_ = nullptr;
    QComboBox* after_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* address_ = nullptr;
};

}  // namespace k42::app
