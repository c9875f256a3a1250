#pragma once

#include <string>

#include "model/parameter_fields.hpp"

namespace k42 {

// How the parameter page words a field's stored value: as a number in display units (the field table's
// text), as one of the page's list entries or radio buttons, whose text the language file gives by its key,
// or as a value its list has no entry for. A check box stands for on and off, the words of the calibration
// table's pair of radio buttons.
enum class ValueWording { Number, Entry, NoEntry };

struct FieldValueWord {
    ValueWording wording = ValueWording::Number;
    std::string key;  // the language key of the entry's text
};

FieldValueWord ValueWord(const ParameterField& field, int stored);

}  // namespace k42
