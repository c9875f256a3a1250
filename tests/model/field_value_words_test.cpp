#include "model/field_value_words.hpp"

#include <gtest/gtest.h>

namespace k42 {
namespace {

// The word of a stored value is the entry the parameter page selects for it, by the entry's language key.
TEST(FieldValueWords, AValueIsWordedByThePagesEntryForIt) {
    using R = ParameterRecord;
    using V = ValueWording;
    struct Case {
        R record;
        std::size_t offset;
        std::uint8_t bit;
        int stored;
        V wording;
        const char* key;
    };
    const Case cases[] = {
        {R::A, 0, 0, 7, V::Entry, "22_1"},     // 3 cylinders, stored as the channel mask
        {R::A, 0, 0, 15, V::Entry, "22_2"},    //
        {R::A, 0, 0, 3, V::NoEntry, ""},       // a mask the list has no entry for
        {R::D, 7, 0, 2, V::Entry, "23_3"},     // coils: speed sensor
        {R::D, 7, 0, 3, V::NoEntry, ""},       //
        {R::A, 2, 0, 1, V::Entry, "24_2"},     // petrol injection: grouped
        {R::A, 6, 0, 5, V::Entry, "33_2"},     // any value but 0 selects "decelerating"
        {R::A, 13, 0, 2, V::Entry, "51_3"},    // reducer sensor 2K2
        {R::D, 2, 0, 0, V::Entry, "52_1"},     // gas sensor 10K
        {R::A, 14, 0, 128, V::Entry, "53_6"},  // level sensor type 5: the list starts at "53_2"
        {R::A, 14, 0, 0, V::Entry, "53_2"},    //
        {R::A, 14, 0, 1, V::NoEntry, ""},      //
        {R::D, 12, 0, 255, V::Entry, "27_1"},  // low-level change-back off
        {R::D, 12, 0, 6, V::Number, ""},       // 30 s: a number
        {R::D, 6, 0, 1, V::Entry, "25_1"},     // speed from the sensor
        {R::D, 6, 0, 0, V::Entry, "25_2"},     // from the injector
        {R::A, 12, 0, 1, V::Entry, "44_2"},    // MAP table on
        {R::D, 13, 0, 2, V::Entry, "44_2"},    // hot start, a check box: on
        {R::D, 0, RecordD::kRailHeatingBit, 0, V::Entry, "44_1"},
        {R::A, 1, 0, 1, V::Number, ""},    // LPG reads the same in every language
        {R::A, 4, 0, 35, V::Number, ""},   // change-over temperature
        {R::D, 3, 0, 120, V::Number, ""},  // working pressure
    };
    for (const Case& c : cases) {
        const ParameterField* field = FindField(c.record, c.offset, c.bit);
        ASSERT_NE(field, nullptr) << c.offset;
        const FieldValueWord word = ValueWord(*field, c.stored);
        EXPECT_EQ(word.wording, c.wording) << field->label << " " << c.stored;
        EXPECT_EQ(word.key, c.key) << field->label << " " << c.stored;
    }
}

}  // namespace
}  // namespace k42
