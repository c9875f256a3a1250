#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/config_library.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace k42::app {

class LibraryForm;

// What the library window needs of the main window.
struct LibraryWindowHooks {
    std::filesystem::path workingDirectory;
    // The text under the language key, the built-in one when the language file has none.
    std::function<QString(std::string_view key, const QString& own)> text;
    // The ECU is connected and every section of it read.
    std::function<bool()> ecuRead;
    // What the ECU holds, as a configuration file (File > Save's bytes); asked only while ecuRead().
    std::function<std::vector<std::uint8_t>()> ecuConfiguration;
    // The VIN the OBD adapter read in this run; empty when none.
    std::function<std::string()> vin;
    // Loads a configuration file into the ECU exactly as File > Open does: backup first, then the download.
    std::function<void(const std::filesystem::path&)> sendToEcu;
    // Shows the compare of two configuration files, named as the window names them.
    std::function<void(const std::filesystem::path& left, const QString& leftName,
                       const std::filesystem::path& right, const QString& rightName)>
        compare;
    // Opens a configuration file with no ECU; the button is there only when this is given.
    std::function<void(const std::filesystem::path&)> openOffline;
};

// The library of configurations (ConfigData/Library): the entries with a search and filters, the vehicle
// form of the chosen entry with the backups of its vehicle, and what can be done with entries: compare two,
// send one to the ECU, open one offline, keep the ECU's configuration as a new entry.
class LibraryWindow : public QDialog {
    Q_OBJECT
  public:
    LibraryWindow(LibraryWindowHooks hooks, QWidget* parent);

    void ApplyTexts();
    // Reads the library again, keeping the filters and, when it is still listed, the chosen entry.
    void Reload();
    // Starts a new entry from what the ECU holds: the form filled from what is known (its firmware, the
    // car's VIN and what an entry of the same VIN already says), kept on Save.
    void StartFromEcu();
    void Save();
    void SendChosen();
    void CompareChosen();
    void OpenChosenOffline();
    // Lets the fitter choose a backup of ConfigData/Backup and ties it to the chosen entry's vehicle.
    void TieBackupToChosen();

    // The entries the search and the filters let through, in the list's order.
    const std::vector<LibraryEntry>& shown() const { return shown_; }
    QTableWidget& list() { return *list_; }
    QLineEdit& search() { return *search_; }
    QComboBox& filter(std::string_view key);
    LibraryForm& form() { return *form_; }
    QListWidget& backups() { return *backups_; }
    QPushButton& sendButton() { return *send_; }
    QPushButton& compareButton() { return *compare_; }
    QPushButton& fromEcuButton() { return *fromEcu_; }
    QPushButton& saveButton() { return *save_; }
    QPushButton* openOfflineButton() { return openOffline_; }
    QPushButton& tieBackupButton() { return *tieBackup_; }
    // Chooses the listed entry with this id; false when it is not listed.
    bool Choose(const std::string& id);

  private:
    QString Text(std::string_view key, const char* own) const;
    void FillFilters();
    void ApplyFilter();
    void ShowChosen();
    std::vector<const LibraryEntry*> Chosen() const;
    void UpdateButtons();
    void Tell(const QString& text, bool problem);
    QString EntryName(const LibraryEntry& entry) const;

    LibraryWindowHooks hooks_;
    LibraryListing listing_;
    std::vector<LibraryEntry> shown_;
    // The configuration a new entry keeps, taken from the ECU when the fitter started it.
    std::optional<std::vector<std::uint8_t>> newConfiguration_;

    QLabel* searchLabel_ = nullptr;
    QLineEdit* search_ = nullptr;
    struct Filter {
        std::string_view key;
        const char* own;
        std::string VehicleData::*field;
        QLabel* label = nullptr;
        QComboBox* choice = nullptr;
    };
    std::vector<Filter> filters_;
    QTableWidget* list_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* refused_ = nullptr;
    LibraryForm* form_ = nullptr;
    QLabel* backupsLabel_ = nullptr;
    QListWidget* backups_ = nullptr;
    QPushButton* tieBackup_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* compare_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* openOffline_ = nullptr;
    QPushButton* fromEcu_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
    QTimer ecuWatch_;
};

}  // namespace k42::app
