/*
 * Checks the exact text the JSON writer builds from chained calls: nesting, commas and escapes.
 */
#include "sim/json_writer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace k42::sim {
namespace {

TEST(JsonWriter, NestedObjectsAndArrays_SeparatedByCommas) {
    JsonWriter json;
    const std::vector<std::uint8_t> bytes{1, 255};
    json.BeginObject()
        .Key("a")
        .Number(-3)
        .Key("b")
        .BeginArray()
        .Bool(true)
        .Null()
        .ByteArray(bytes)
        .EndArray();
    // Empty containers must come out as {} and [] and still take part in the commas around them.
    json.Key("c").BeginObject().EndObject().Key("d").ByteArray({}).EndObject();
    EXPECT_EQ(json.Text(), R"({"a":-3,"b":[true,null,[1,255]],"c":{},"d":[]})");
}

TEST(JsonWriter, Strings_EscapeQuotesBackslashesAndControlCharacters) {
    JsonWriter json;
    // The byte 0x01 has no short escape in JSON.
    json.BeginArray().String("say \"hi\"\\\n\t\x01").EndArray();
    EXPECT_EQ(json.Text(), R"(["say \"hi\"\\\n\t\u0001"])");
}

}  // namespace
}  // namespace k42::sim
