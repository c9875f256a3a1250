#pragma once

#include <QDialog>
#include <QTimer>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "calib/drive_fit.hpp"
#include "calib/drive_scatter.hpp"
#include "files/live_recording.hpp"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace k42 {
class LinkSession;
}

namespace k42::app {

class ScatterPlot;
class WhatIfPlot;

// What the view takes from the main window; tests hand in their own.
struct DrivesViewPlatform {
    LinkSession& session;
    // The file dialog for recordings; empty when cancelled.
    std::function<std::vector<std::filesystem::path>()> chooseRecordings = nullptr;
    // The recordings the oscilloscope made in this run.
    std::function<std::vector<std::filesystem::path>()> recordingsJustMade = nullptr;
    // Keeps what the ECU holds as a backup, as before every download; false (the fitter told why) when it
    // could not.
    std::function<bool()> backUp = nullptr;
    // The working MAP changed from before: the MAP page shows it and keeps the step for its own undo.
    std::function<void(const MapTable& before)> tablesChanged = nullptr;
    std::function<void(const QString& text, const QString& caption)> showMessage = nullptr;
    // A text of the language file by its key, or the view's own.
    std::function<QString(std::string_view key, const QString& own)> text = nullptr;
};

// Fitting the MAP from recorded drives: the recordings chosen, the MAP as a heat map of the mismatch, of the
// samples, of the time spent, or of the proposed change, the petrol-against-gas scatter per engine-speed
// band, the recordings' summaries, and what the proposed MAP would have done to a recording's gas times.
// Apply puts the proposed cells into the working image after a backup, and the link's comparator sends them
// as it sends every edit; Undo puts the cells back the same way.
class DrivesView final : public QDialog {
    Q_OBJECT
  public:
    enum class GridShows { Mismatch, Samples, Time, Change };

    explicit DrivesView(DrivesViewPlatform platform, QWidget* parent = nullptr);
    ~DrivesView() override;

    // Adds recordings (a file already chosen is not added twice); one that does not read is named in a
    // message and left out.
    void AddRecordings(const std::vector<std::filesystem::path>& paths);
    void ClearRecordings();
    void ShowGrid(GridShows shows);
    // A click on a cell: locked cells are never changed by the fit.
    void ToggleLock(std::size_t column, std::size_t row);
    void SetStepLimit(int step);
    void Apply();
    void Undo();
    // Takes the working image as it is now (the ECU was read or edited).
    void Refit();

    const std::optional<DriveFit>& fit() const { return fit_; }
    const FitSettings& settings() const { return settings_; }
    bool applyEnabled() const;
    bool undoEnabled() const;
    QString applyReason() const;
    QTableWidget& grid() { return *grid_; }
    ScatterPlot& scatter() { return *scatter_; }
    WhatIfPlot& whatIf() { return *whatIf_; }
    QString summaryText() const;

  private:
    struct Recording {
        std::filesystem::path path;
        RecordingRead read;
    };
    struct CellUndo {
        std::size_t column;
        std::size_t row;
        std::uint8_t before;
        std::uint8_t applied;
    };

    QString T(std::string_view key, const char* own) const;
    void BuildWindow();
    std::optional<EcuSections> Base() const;
    std::vector<const RecordingRead*> Reads() const;
    void FillGrid();
    void FillScatter();
    void FillWhatIf();
    void FillSummary();
    void UpdateButtons();
    bool MapTableOn() const;

    DrivesViewPlatform platform_;
    std::vector<std::unique_ptr<Recording>> recordings_;
    FitSettings settings_;
    std::optional<DriveFit> fit_;
    std::optional<EcuSections> base_;
    std::array<std::vector<ScatterPoint>, MapTable::kAxisCount> scatterBands_{};
    std::vector<CellUndo> undo_;
    GridShows shows_ = GridShows::Mismatch;
    QString status_;
    // The view follows the link: once the ECU is read whole (or gone) the fit is made against it again.
    QTimer linkWatch_;
    bool synchronised_ = false;

    QComboBox* list_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QComboBox* showChoice_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QComboBox* band_ = nullptr;
    ScatterPlot* scatter_ = nullptr;
    WhatIfPlot* whatIf_ = nullptr;
    QLabel* whatIfMean_ = nullptr;
    QPlainTextEdit* summary_ = nullptr;
    QSpinBox* step_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* undoButton_ = nullptr;
    QLabel* reason_ = nullptr;
};

}  // namespace k42::app
