/*
 * Keeps two stacks of steps that move the working image back and forward between table states.
 * Table edits are stored as whole snapshots, parameter edits as before and after records of which
 * just the differing bytes are applied. Undo and Redo swap the current tables for the stored ones
 * and hand the step to the other stack.
 */
#include "model/table_edit_history.hpp"

namespace k42 {

TableState TableState::Of(const EcuSections& sections) {
    return {sections.map, sections.reducerTempTable, sections.gasTempTable};
}

void TableState::ApplyTo(EcuSections& sections) const {
    sections.map = map;
    sections.reducerTempTable = reducerTempTable;
    sections.gasTempTable = gasTempTable;
}

namespace {

template <typename Record>
void PutBack(const Record& from, const Record& to, Record& target) {
    // Skips bytes the step did not change, whatever they hold now. A byte it did change is
    // overwritten even if it was edited again since.
    for (std::size_t i = 0; i < Record::kSize; ++i)
        if (from.bytes[i] != to.bytes[i]) target.bytes[i] = from.bytes[i];
}

}  // namespace

void ParameterChange::Revert(EcuSections& sections) const {
    PutBack(beforeA, afterA, sections.recordA);
    PutBack(beforeD, afterD, sections.recordD);
}

// Same routine with the roles swapped, so the after values are written.
void ParameterChange::Reapply(EcuSections& sections) const {
    PutBack(afterA, beforeA, sections.recordA);
    PutBack(afterD, beforeD, sections.recordD);
}

void TableEditHistory::Reset() {
    undo_.clear();
    redo_.clear();
}

void TableEditHistory::Push(Step step) {
    // At 200 steps the oldest one goes to make room.
    if (undo_.size() == kDepth) undo_.erase(undo_.begin());
    undo_.push_back(std::move(step));
    // The undone steps led on from a state this new edit has replaced.
    redo_.clear();
}

void TableEditHistory::Record(const TableState& before, const EcuSections& work) {
    if (before == TableState::Of(work)) return;
    Push({before, std::nullopt});
}

void TableEditHistory::RecordWithParameters(const EcuSections& before, const EcuSections& work) {
    if (before == work) return;
    Push({TableState::Of(before), ParameterChange{before.recordA, work.recordA, before.recordD, work.recordD}});
}

bool TableEditHistory::Undo(EcuSections& work) {
    if (undo_.empty()) return false;
    Step step = std::move(undo_.back());
    undo_.pop_back();
    // Saves the current tables before ApplyTo overwrites them. The parameter change is passed on
    // as it is, since Revert and Reapply choose the direction.
    redo_.push_back({TableState::Of(work), step.parameters});
    step.tables.ApplyTo(work);
    if (step.parameters) step.parameters->Revert(work);
    return true;
}

bool TableEditHistory::Redo(EcuSections& work) {
    if (redo_.empty()) return false;
    Step step = std::move(redo_.back());
    redo_.pop_back();
    // Push is not used here, as it would clear the remaining redo steps.
    undo_.push_back({TableState::Of(work), step.parameters});
    step.tables.ApplyTo(work);
    if (step.parameters) step.parameters->Reapply(work);
    return true;
}

}  // namespace k42
