#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "model/parameter_block.hpp"

// The one table of the parameter block's fields: where each lives, how it is written, which control edits it
// and how a stored value becomes that control's position and its text in display units, and back. The
// parameter page, its two dialogs, the configuration compare, k42ctl and the link's settling of received and
// loaded records all read it, so a value reads and settles the same everywhere.
namespace k42 {

enum class ParameterRecord { A, D };

enum class FieldWidth {
    U8,
    I8,
    I16,  // little-endian, written with both bytes
    Bit,  // bits of optionBits (bitMask)
};

enum class FieldControl {
    None,   // no control shows it (reserved, padding, other option bits)
    List,   // a drop-down list: positions 0 .. maximum
    Spin,   // a spin button: positions minimum .. maximum in steps of step
    Check,  // a check box or a pair of radio buttons: position 0 or 1
};

// Who settles a spin field when its record is shown: the parameter page's spins take their position's value
// back at once; the two modal dialogs only when the fitter moves them, and the hidden idle/driving spin
// stands for "not used" at 0, so neither settles.
enum class FieldSettling { None, OnShow };

struct ParameterField {
    ParameterRecord record;
    std::size_t offset;
    std::uint8_t bitMask;  // 0: the whole field; otherwise the bit(s) of optionBits it stands for
    const char* labelKey;  // the language key of its label on the page or dialog
    const char* label;     // the English label, where no language file gives one
    const char* suffix;    // told after the label where one label stands for several fields: " 1" .. " 4"
    FieldWidth width;
    std::uint8_t writeCode;  // 0: never written
    FieldControl control;
    int minimum;  // the control's positions
    int maximum;
    int step;
    FieldSettling settling;
    // The control position that shows a stored value; for a list or a check it may lie outside the
    // control's positions (the value has no entry), for a spin it may lie outside its range.
    int (*toPosition)(int stored);
    // The stored value a control position stands for.
    int (*fromPosition)(int position);
    // A stored value in display units, as the compare and k42ctl tell it.
    std::string (*text)(int stored);
};

// Every field of both records in the order of the parameter page and its two dialogs, then the bytes no
// control shows.
std::span<const ParameterField> ParameterFields();
// The field that starts at an offset of a record (with bitMask for a bit of optionBits); nullptr for the high
// byte of the correction offset and for offsets past the record.
const ParameterField* FindField(ParameterRecord record, std::size_t offset, std::uint8_t bitMask = 0);

// The field's stored value: signed for the signed fields, the masked bits for a bit field.
int StoredValue(const ParameterField& field, const RecordA& a, const RecordD& d);
void SetStoredValue(const ParameterField& field, RecordA& a, RecordD& d, int value);

// Whether a control shows the stored value exactly: its position is one of the control's and stands for
// that same value.
bool ShowsExactly(const ParameterField& field, int stored);
// The position a spin takes for a stored value: its position moved into the spin's range.
int SpinPosition(const ParameterField& field, int stored);
// The value a field holds once shown: a spin's position stored back for the fields the page settles, the
// stored value unchanged for every other.
int SettledValue(const ParameterField& field, int stored);
// The text of a spin's position as its display shows it.
std::string PositionText(const ParameterField& field, int position);

// Normalisation, then the page spins' values taken back from their positions: what a record holds once it is
// shown, whichever program shows it.
void SettleRecordA(RecordA& a);
void SettleRecordD(RecordD& d, const RecordA& a);

}  // namespace k42
