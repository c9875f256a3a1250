#pragma once

#include <QWidget>
#include <cstdint>

#include "files/ui_texts.hpp"
#include "model/ecu_sections.hpp"
#include "model/table_edit_history.hpp"

class QLabel;
class QSpinBox;
class QTableWidget;

namespace k42 {
class LinkSession;
}

namespace k42::pages {

// The temperature correction page of the main window's tab control (template 132): the reducer and the gas
// temperature correction tables, each in a two-row grid, edited in place with a spin editor placed over the
// clicked cell. Every change goes into the working image at once; the comparator writes it.
//
// Thread: the UI thread, like the link session it reads and changes.
class DialogFix : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kReducerTitleId = 1041;
    static constexpr int kReducerGridId = 1031;
    static constexpr int kReducerEditorId = 1032;  // the edit and its spin button 1035 in one spin box
    static constexpr int kGasTitleId = 1042;
    static constexpr int kGasGridId = 1033;
    static constexpr int kGasEditorId = 1034;  // the edit and its spin button 1036 in one spin box
    static constexpr int kEditorMin = -100;
    static constexpr int kEditorMax = 100;

    // Grid measures in twips, shown in pixels through the screen's twips per pixel.
    static constexpr int kLabelColumnWidth = 1373;
    static constexpr int kColumnWidth = 800;
    static constexpr int kRowHeight = 713;

    // session must outlive the page. The page shows no message box; it takes the message texts like the
    // other pages. The twips per pixel come from the screen's logical DPI.
    DialogFix(LinkSession& session, const MessageTexts& messages, QWidget* parent);

    // The grids show the working tables once the ECU has reported them.
    void RefreshReducerGrid();
    void RefreshGasGrid();
    // Both tables' texts as the page starts with them, until the ECU's tables arrive again.
    void ShowPlaceholderTables();
    // Live data reports a gas temperature sensor: the gas table is shown (nothing ever hides it).
    void ApplyGasSensorState(bool present);
    // The undo history the MAP page keeps for all table edits; Ctrl+Z and Ctrl+Y work on this page too.
    void SetEditHistory(TableEditHistory* history) { history_ = history; }
    void Undo();
    void Redo();
    // Both tables from the working image, without taking them as newly read (after an undo).
    void ShowTables();

  signals:
    // An undo or redo changed the working tables: the MAP page shows them again.
    void tablesRestored();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // One table with its grid and in-place editor.
    struct TablePane {
        QLabel* title = nullptr;
        QTableWidget* grid = nullptr;
        QSpinBox* editor = nullptr;
        std::uint8_t readCode = 0;
        TempCorrectionTable EcuSections::*table = nullptr;
        int row = 0;  // the cell being edited: the end of the last click
        int column = 0;
        bool changedByFitter = false;  // since the editor was opened on this cell
        const char* const* placeholderPercents = nullptr;
    };

    void BuildPane(TablePane& pane, int titleId, const char* title, int gridId, int editorId,
                   const char* const* placeholderPercents);
    void Refresh(TablePane& pane);
    void ShowPlaceholders(TablePane& pane);
    void OpenEditor(TablePane& pane, int row, int column);
    void StoreEdit(TablePane& pane, int value);
    void CloseEditor(TablePane& pane);

    LinkSession& session_;
    int twipsPerPixelX_ = 15;
    int twipsPerPixelY_ = 15;
    TablePane reducer_;
    TablePane gas_;
    TableEditHistory* history_ = nullptr;
};

}  // namespace k42::pages
