#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "files/ui_texts.hpp"
#include "pages/dialog_texts.hpp"
#include "model/map_block_edit.hpp"
#include "pages/map_marker.hpp"

class QLabel;
class QTableWidget;

namespace k42 {
class LinkSession;
}

namespace k42::pages {

// The MAP table page of the main window's tab control (template 131): the working MAP table in a 13 x 13
// grid, the engine's operating point marked on it, Enter to change the selected block of cells and Esc to
// change the axes. The page changes only the working image; the link's comparator writes the differences.
//
// Thread: the UI thread, like the link session it reads and changes.
class DialogMap : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTitleId = 1042;
    static constexpr int kGridId = 1037;
    static constexpr int kMarkerId = 1040;
    static constexpr int kMarkerPeriodMs = 50;  // timer 110
    static constexpr int kGridLines = 13;

    // Grid measures in twips, shown in pixels through the screen's twips per pixel.
    static constexpr int kHeaderColumnWidth = 833;
    static constexpr int kColumnWidth = 666;
    static constexpr int kHeaderRowHeight = 458;
    static constexpr int kRowHeight = 380;
    static constexpr int kMarkerSize = 11;

    // session and messages must outlive the page. The twips per pixel come from the screen's logical DPI.
    DialogMap(LinkSession& session, const MessageTexts& messages, QWidget* parent);

    // The grid texts of one MAP piece (read code 0x20 speed axis, 0x21 time axis, 0x22 .. 0x2D a column),
    // or of the whole table, from the working image.
    void RefreshMapPiece(std::uint8_t readCode);
    void RefreshMapGrid();
    // The axes' texts as the page starts with them, until the ECU's table arrives again.
    void ShowPlaceholderAxes();
    // Record A's mapTableEnabled: the table can be edited only while the ECU uses it.
    void SetGridEnabled(bool enabled);
    // The language file's texts of the value input and axis dialogs.
    void SetDialogTexts(const DialogTexts& texts) { dialogTexts_ = texts; }

    // Timer 110: places the marker at the live operating point once every section has been read.
    void PlaceMarker();
    // Centres the marker on the operating point (petrol injection time in microseconds, engine speed in
    // rpm) between the break points of the ECU's axes, and shows it.
    void PlaceMarkerAt(int injectionTime, int engineSpeed);
    // Enter: the value input dialog for the selected block of cells.
    void EditSelectedBlock();
    // Esc: the MAP axis dialog.
    void EditAxes();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void BuildGrid();
    MarkerAxis GridAxis(Qt::Orientation orientation) const;
    void SelectHeaderLine(int row, int column);
    std::optional<CellBlock> SelectedBlock() const;
    void RefreshHeaders();
    void RefreshColumn(int column);
    const DialogTexts* dialogTexts() const { return dialogTexts_ ? &*dialogTexts_ : nullptr; }

    LinkSession& session_;
    const MessageTexts& messages_;
    std::optional<DialogTexts> dialogTexts_;
    int twipsPerPixelX_ = 15;
    int twipsPerPixelY_ = 15;
    QLabel* title_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLabel* marker_ = nullptr;
    QTimer markerTimer_;
};

}  // namespace k42::pages
