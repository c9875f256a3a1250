#include "model/field_value_words.hpp"

#include <string_view>

namespace k42 {
namespace {

// The page's lists of words, by their label's key: the key of position 0's text is the prefix and the first
// number. The level sensor's list starts at "53_2"; the change-back list has a word for "off" only, the rest
// are numbers.
struct WordList {
    std::string_view labelKey;
    int firstNumber;
    int words;  // how many positions have a word
};
constexpr WordList kWordLists[] = {
    {"22", 1, 2}, {"23", 1, 3}, {"24", 1, 3}, {"33", 1, 2},
    {"51", 1, 3}, {"52", 1, 3}, {"53", 2, 5}, {"27", 1, 1},
};

// Checks and radio pairs: the key of the word for on (1) and for off (0). The fuel type's radios read "LPG"
// and "CNG" in every language, which the field table's text gives.
struct WordPair {
    std::string_view labelKey;
    std::string_view on;
    std::string_view off;
};
constexpr WordPair kWordPairs[] = {
    {"25", "25_1", "25_2"}, {"26", "44_2", "44_1"}, {"28", "44_2", "44_1"},
    {"29", "44_2", "44_1"}, {"44", "44_2", "44_1"},
};

}  // namespace

FieldValueWord ValueWord(const ParameterField& field, int stored) {
    const std::string_view label = field.labelKey;
    const int position = field.toPosition(stored);
    for (const WordPair& pair : kWordPairs)
        if (pair.labelKey == label)
            return {ValueWording::Entry, std::string(position != 0 ? pair.on : pair.off)};
    for (const WordList& list : kWordLists) {
        if (list.labelKey != label) continue;
        // The page selects the entry of the value's position, and none beyond the list.
        if (position < 0 || position > field.maximum)
            return {label == "27" ? ValueWording::Number : ValueWording::NoEntry, {}};
        if (position >= list.words) return {};
        return {ValueWording::Entry, std::string(label) + "_" + std::to_string(list.firstNumber + position)};
    }
    return {};
}

}  // namespace k42
