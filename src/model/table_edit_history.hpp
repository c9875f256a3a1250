#pragma once

#include <cstddef>
#include <vector>

#include "model/ecu_sections.hpp"

namespace k42 {

// The calibration tables of the working image as one state, for undo and redo.
struct TableState {
    MapTable map;
    TempCorrectionTable reducerTempTable;
    TempCorrectionTable gasTempTable;

    bool operator==(const TableState&) const = default;

    static TableState Of(const EcuSections& sections);
    void ApplyTo(EcuSections& sections) const;
};

// Undo and redo of the table edits on the MAP and correction pages, back to the tables as they were read.
// An edit records the state before it; undo puts that state back into the working image, and the comparator
// then sends the old values the same way as any change.
class TableEditHistory {
public:
    static constexpr std::size_t kDepth = 200;

    // The tables were read again (or replaced by a download): nothing before that can be undone.
    void Reset();
    // After an edit: the state before it, kept only when the edit changed something. Clears the redo steps.
    void Record(const TableState& before, const EcuSections& work);
    // Both change the working image's tables and say whether there was a step.
    bool Undo(EcuSections& work);
    bool Redo(EcuSections& work);
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }

private:
    std::vector<TableState> undo_;
    std::vector<TableState> redo_;
};

}  // namespace k42
