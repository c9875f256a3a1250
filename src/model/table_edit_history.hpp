#pragma once

#include <cstddef>
#include <optional>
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

// The parameter bytes a step changed besides the tables: undo puts back only the bytes that differ between
// before and after, so parameters the fitter changed on the parameter page since are left alone.
struct ParameterChange {
    RecordA beforeA, afterA;
    RecordD beforeD, afterD;

    void Revert(EcuSections& sections) const;
    void Reapply(EcuSections& sections) const;
};

// Undo and redo of the table edits on the MAP and correction pages, back to the tables as they were read.
// An edit records the state before it; undo puts that state back into the working image, and the comparator
// then sends the old values the same way as any change. A step may also carry parameter changes (smart
// calibration's speed-signal settings with its MAP table), undone and redone with its tables.
class TableEditHistory {
public:
    static constexpr std::size_t kDepth = 200;

    // The tables were read again (or replaced by a download): nothing before that can be undone.
    void Reset();
    // After an edit: the state before it, kept only when the edit changed something. Clears the redo steps.
    void Record(const TableState& before, const EcuSections& work);
    // One step of the tables and the parameters together, kept when either changed.
    void RecordWithParameters(const EcuSections& before, const EcuSections& work);
    // Both change the working image's tables and say whether there was a step.
    bool Undo(EcuSections& work);
    bool Redo(EcuSections& work);
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }

private:
    struct Step {
        TableState tables;
        std::optional<ParameterChange> parameters;
    };
    void Push(Step step);

    std::vector<Step> undo_;
    std::vector<Step> redo_;
};

}  // namespace k42
