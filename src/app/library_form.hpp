#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>

#include "files/library_entry_file.hpp"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace k42::app {

// The vehicle data of one library entry as the fitter reads and edits it: one line per item, the notes as a
// text of several lines. The backups tied to the vehicle are not edited here; they stay as they were.
class LibraryForm : public QWidget {
    Q_OBJECT
  public:
    using Texts = std::function<QString(std::string_view key, const QString& own)>;

    explicit LibraryForm(QWidget* parent);
    void ApplyTexts(const Texts& text);

    void Show(const VehicleData& vehicle);
    void Clear();
    // What the form holds, on the vehicle it was shown with (its backups kept); nothing when a number is not
    // one, with the field's label in `problem`.
    std::optional<VehicleData> Vehicle(QString& problem) const;

    QLineEdit& field(std::string_view key) const;

  private:
    struct Row {
        std::string_view key;
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
    };
    std::vector<Row> rows_;
    QLabel* notesLabel_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    VehicleData shown_;
};

}  // namespace k42::app
