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

void TableEditHistory::Reset() {
    undo_.clear();
    redo_.clear();
}

void TableEditHistory::Record(const TableState& before, const EcuSections& work) {
    if (before == TableState::Of(work)) return;
    if (undo_.size() == kDepth) undo_.erase(undo_.begin());
    undo_.push_back(before);
    redo_.clear();
}

bool TableEditHistory::Undo(EcuSections& work) {
    if (undo_.empty()) return false;
    redo_.push_back(TableState::Of(work));
    undo_.back().ApplyTo(work);
    undo_.pop_back();
    return true;
}

bool TableEditHistory::Redo(EcuSections& work) {
    if (redo_.empty()) return false;
    undo_.push_back(TableState::Of(work));
    redo_.back().ApplyTo(work);
    redo_.pop_back();
    return true;
}

}  // namespace k42
