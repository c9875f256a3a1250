#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "files/ui_texts.hpp"
#include "pages/dialog_texts.hpp"
#include "model/map_block_edit.hpp"
#include "model/map_hit_counts.hpp"
#include "model/table_edit_history.hpp"
#include "pages/map_marker.hpp"

class QAction;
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
// A selected block (mouse or Shift+arrows) is also edited from the grid's context menu and keys: the value
// input, interpolation, smoothing, copy and paste as tab-separated text (Ctrl+C, Ctrl+V), and undo and redo
// (Ctrl+Z, Ctrl+Y) of every table edit back to the tables as read. Cells are coloured by value; the time the
// engine ran in each cell this session can be shown over them.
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

    // Timer 110: places the marker at the live operating point once every section has been read. It runs
    // only while the page is shown: the marker cannot be seen otherwise, and an idle program stays asleep.
    void PlaceMarker();
    // Centres the marker on the operating point (petrol injection time in microseconds, engine speed in
    // rpm) between the break points of the ECU's axes, and shows it.
    void PlaceMarkerAt(int injectionTime, int engineSpeed);
    // Enter: the value input dialog for the selected block of cells.
    void EditSelectedBlock();
    // Esc: the MAP axis dialog.
    void EditAxes();

    // The block operations of the context menu, on the selected block.
    void InterpolateSelected(Interpolation direction);
    void SmoothSelected();
    void CopySelected();
    // Pastes the clipboard's text with its top-left cell at the selection's; a refused paste says why.
    void PasteAtSelection();
    // Undo and redo of table edits, shared with the correction page.
    void Undo();
    void Redo();
    TableEditHistory& history() { return history_; }
    // Shows the working table without taking it as newly read (after an undo on either page).
    void ShowTable();
    // The engine time per cell over the grid.
    void ShowHitCounts(bool shown);
    bool hitCountsShown() const { return hitCountsShown_; }
    const MapHitCounts& hitCounts() const { return hitCounts_; }
    // The texts of the edit commands by their key, or the page's own.
    void SetEditTexts(const std::function<QString(std::string_view key, const QString& own)>& text);

  signals:
    // An undo or redo changed the working tables: the correction page shows them again.
    void tablesRestored();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void BuildGrid();
    MarkerAxis GridAxis(Qt::Orientation orientation) const;
    void SelectHeaderLine(int row, int column);
    std::optional<CellBlock> SelectedBlock() const;
    void RefreshHeaders();
    void RefreshColumn(int column);
    void PaintHeat();
    void BuildEditActions();
    QAction* AddEditAction(const QString& text, const QKeySequence& keys, void (DialogMap::*slot)());
    // Runs one edit of the working MAP table as one undo step and shows the result.
    void EditTable(const std::function<void(MapTable&)>& edit);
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
    TableEditHistory history_;
    MapHitCounts hitCounts_;
    bool hitCountsShown_ = false;
    QAction* valueAction_ = nullptr;
    QAction* rowsAction_ = nullptr;
    QAction* columnsAction_ = nullptr;
    QAction* cornersAction_ = nullptr;
    QAction* smoothAction_ = nullptr;
    QAction* copyAction_ = nullptr;
    QAction* pasteAction_ = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    QAction* hitsAction_ = nullptr;
    QString pasteCaption_;
    QString pasteBadCellText_;
    QString pasteTooLargeText_;
};

}  // namespace k42::pages
