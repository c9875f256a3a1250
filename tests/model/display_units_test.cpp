/*
 * Checks the conversions between stored bytes and the units shown to the user, first as single
 * functions and then through the table of parameter fields. FieldByKey picks a field by its label
 * key, and ShownValue reads that field from one of the two records and words it. The last test
 * walks the same table to find bytes that are missing or listed twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "model/display_units.hpp"

namespace k42 {
namespace {

TEST(DisplayUnits, StoredBytesReadAsThePageShowsThem) {
    // Minimum pulse: (v + 1) * 16 / 100 tenths, stored back as p * 100 / 16.
    EXPECT_EQ(units::MinPulseShown(250), 40);
    // Integer division loses the remainder in both directions: 63 * 16 / 100 is 10, and 10 * 100 /
    // 16 is 62 again.
    EXPECT_EQ(units::MinPulseShown(62), 10);
    EXPECT_EQ(units::MinPulseStored(10), 62);
    EXPECT_EQ(units::MinPulseStored(40), 250);
    // Asynchronous injection: (v * 16 + 49) / 100 tenths of a millisecond.
    EXPECT_EQ(units::AsyncInjectionShown(0), 0);
    EXPECT_EQ(units::AsyncInjectionShown(187), 30);
    EXPECT_EQ(units::AsyncInjectionStored(30), 187);
    EXPECT_EQ(units::Twenties(75), 1500);
    EXPECT_EQ(units::FromTwenties(1500), 75);

    EXPECT_EQ(units::CorrectionOffset(-500), "-5.0");
    EXPECT_EQ(units::CorrectionOffset(500), "5.0");
    // The value is cut toward zero: -0.15 shows as -0.1, with the sign kept although the whole
    // part is 0.
    EXPECT_EQ(units::CorrectionOffset(-15), "-0.1");
    EXPECT_EQ(units::SwitchDelay(5000), "5.0");
    EXPECT_EQ(units::SwitchDelay(0), "0");
    EXPECT_EQ(units::Pressure(105), "1,05");
    EXPECT_EQ(units::FaultTime(1000), "1000");
    EXPECT_EQ(units::FaultTime(1020), "1,020");
    EXPECT_EQ(units::LevelVoltage(125), "2.5");
    EXPECT_EQ(units::Tenths(15), "1.5");
}

const units::ParameterField& FieldByKey(const char* key) {
    for (const auto& field : units::ParameterFields())
        if (std::string(field.labelKey) == key) return field;
    // An unknown key ends the test with the key as the message, since there is no field to return
    // a reference to.
    throw std::runtime_error(key);
}

TEST(DisplayUnits, EveryFieldShowsItsValueInDisplayUnits) {
    RecordA a;
    RecordD d;
    a.Set(RecordA::cylinderMask, 15);
    a.Set(RecordA::switchRpm, 75);
    a.Set(RecordA::correctionOffset, -500);
    a.Set(RecordA::switchDelay, 25);
    a.Set(RecordA::levelSensorType, 5);
    d.Set(RecordD::workPressure, 120);
    d.Set(RecordD::pressureFaultTime, 60);
    d.Set(RecordD::lowLevelDelay, 255);
    d.Set(RecordD::minGasTemperature, -20);
    d.Set(RecordD::optionBits, RecordD::kRailHeatingBit);
    d.Set(RecordD::fuelAssistRpm, 30);
    const struct {
        const char* key;
        const char* shown;
    } cases[] = {{"22", "4 cylinders"}, {"32", "1500"}, {"42", "-5.0"}, {"34", "2.5"},  {"53", "Type 3"},
                 {"36", "1,20"},        {"46", "1,200"}, {"27", "Off"},  {"55", "-20"}, {"26", "Off"},
                 {"29", "On"},          {"65", "3000"}};
    for (const auto& c : cases) EXPECT_EQ(units::ShownValue(FieldByKey(c.key), a, d), c.shown) << c.key;
}

TEST(DisplayUnits, FieldsCoverEveryByteOfBothRecordsOnce) {
    std::set<std::pair<int, std::size_t>> seen;
    for (const auto& field : units::ParameterFields()) {
        // Option bits share one byte, so their fields would fail the check for repeated offsets;
        // they are passed over here.
        if (field.bitMask != 0) continue;
        EXPECT_TRUE(seen.insert({int(field.record), field.offset}).second) << field.label;
    }
    // Record A: 20 bytes, the correction offset's high byte travels with its low byte.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](auto p) { return p.first == 0; }), 19);
    // Record D: 22 bytes, option bits told bit by bit.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](auto p) { return p.first == 1; }), 21);
}

}  // namespace
}  // namespace k42
