/*
 * Pins down which difference between the ECU's image and the working image is written first, and
 * with which bytes. The fixture holds both images and the adopt flag; a test changes an image,
 * runs the comparator and looks at the single result. A run yields one write at most, so tests
 * play the ECU by copying the written value into its image before they run again. The flag carries
 * over from run to run, which makes the order of calls matter in the level sensor tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/comparator.hpp"

namespace k42 {
namespace {

using Bytes = std::vector<std::uint8_t>;

class Comparator : public testing::Test {
protected:
    // A run may change work and adopt besides returning a result, so a second run on the same
    // images need not repeat the first.
    ComparatorResult Run() { return RunComparator(ecu, work, adopt); }
    Bytes NextWrite() {
        const ComparatorResult r = Run();
        // Any result other than a write comes back empty, so NextWrite()[0] is valid only where a
        // write is certain.
        if (r.kind != ComparatorResult::Kind::Write) return {};
        return Bytes(r.write.bytes().begin(), r.write.bytes().end());
    }
    // The ECU takes the queued write: its image now equals the working values for that section.
    void EcuTakesEverything() { ecu = work; }

    EcuSections ecu;
    EcuSections work;
    // Set when a new level sensor type is written, and cleared when the ECU's voltages are taken
    // over.
    bool adopt = false;
};

TEST_F(Comparator, EqualImagesQueueNothing) { EXPECT_EQ(Run().kind, ComparatorResult::Kind::NothingDiffers); }

// The expected write starts with its code. The change is a plain function pointer, so the lambdas
// in the table cannot capture anything.
struct FieldCase {
    const char* name;
    void (*change)(EcuSections&);
    Bytes write;
    std::uint8_t readBackState;
};

class ComparatorField : public Comparator, public testing::WithParamInterface<FieldCase> {};

TEST_P(ComparatorField, QueuesTheFieldsWriteAndItsReadBack) {
    GetParam().change(work);
    const ComparatorResult r = Run();
    ASSERT_EQ(r.kind, ComparatorResult::Kind::Write);
    EXPECT_EQ(Bytes(r.write.bytes().begin(), r.write.bytes().end()), GetParam().write);
    EXPECT_EQ(r.readBackState, GetParam().readBackState);
}

// Words go out low byte first: -500 is 0xFE0C and is sent as 0x0C, 0xFE. The voltages, the axes
// and the map columns are written as groups, with unchanged neighbours included. Code 0xA1 carries
// axis words 6 to 11, so word 8 follows four zero bytes. Rows of a map column count from 1, so row
// 3 is the third byte after the code, while the rpm axis counts from 0 and its point 11 is the
// twelfth.
INSTANTIATE_TEST_SUITE_P(
    Fields, ComparatorField,
    testing::Values(
        FieldCase{"SwitchTemperature", [](EcuSections& s) { s.recordA.bytes[4] = 40; }, {0x85, 40}, 16},
        FieldCase{"CorrectionOffset", [](EcuSections& s) { s.recordA.Set(RecordA::correctionOffset, -500); },
                  {0x8A, 0x0C, 0xFE}, 16},
        FieldCase{"ReducerSensorType", [](EcuSections& s) { s.recordA.bytes[13] = 2; }, {0x8C, 2}, 16},
        FieldCase{"LevelVoltages", [](EcuSections& s) { s.recordA.bytes[17] = 100; }, {0x8E, 0, 0, 100, 0}, 16},
        FieldCase{"RecordDByte15", [](EcuSections& s) { s.recordD.bytes[15] = 9; }, {0xBF, 9}, 18},
        FieldCase{"RecordDByte18", [](EcuSections& s) { s.recordD.bytes[18] = 5; }, {0xC2, 5}, 18},
        FieldCase{"RecordDByte21", [](EcuSections& s) { s.recordD.bytes[21] = 30; }, {0xC5, 30}, 18},
        FieldCase{"ReducerPercent", [](EcuSections& s) { s.reducerTempTable.bytes[16] = 0xFD; }, {0x9F, 0xFD}, 17},
        FieldCase{"GasTempPoint", [](EcuSections& s) { s.gasTempTable.bytes[0] = 0xF6; }, {0xCF, 0xF6}, 19},
        FieldCase{"RpmAxis", [](EcuSections& s) { s.map.setRpmAxis(11, 60); },
                  {0xA2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60}, 31},
        FieldCase{"TimeAxisWord8", [](EcuSections& s) { s.map.setTimeAxis(8, 0x1234); },
                  {0xA1, 0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0}, 32},
        FieldCase{"CellColumn5", [](EcuSections& s) { s.map.setCell(5, 3, 77); },
                  {0xA7, 0, 0, 77, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 37}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

TEST_F(Comparator, TwoRecordAFieldsGoOutLowerOffsetFirst) {
    work.recordA.bytes[8] = 120;
    work.recordA.bytes[1] = 1;
    EXPECT_EQ(NextWrite(), (Bytes{0x82, 1}));
    // Plays the ECU taking the first write; while byte 1 still differs, byte 8 does not get its
    // turn.
    ecu.recordA.bytes[1] = 1;
    EXPECT_EQ(NextWrite(), (Bytes{0x89, 120}));
}

TEST_F(Comparator, TimeAxisDifferencesInBothHalvesTakeTwoWrites) {
    work.map.setTimeAxis(2, 2500);
    work.map.setTimeAxis(8, 12000);
    const Bytes first = NextWrite();
    EXPECT_EQ(first[0], 0xA0);
    ecu.map.setTimeAxis(2, 2500);
    EXPECT_EQ(NextWrite()[0], 0xA1);
}

TEST_F(Comparator, TablesWaitUntilBothRecordsAgree) {
    work.map.setCell(1, 1, 5);
    // Record D is changed after the map cell and still goes out first.
    work.recordD.bytes[0] = 1;
    EXPECT_EQ(NextWrite(), (Bytes{0xB0, 1}));
}

TEST_F(Comparator, NeverWrittenBytesCauseNoWrite) {
    work.recordA.bytes[9] = 0x55;   // padding
    work.recordA.bytes[19] = 0x66;  // padding
    work.recordD.bytes[16] = 1;     // reserved16
    work.recordD.bytes[17] = 30;    // idleDriveCorrection
    EXPECT_EQ(Run().kind, ComparatorResult::Kind::NothingDiffers);
}

TEST_F(Comparator, LevelSensorTypeChange_EcuVoltagesAdoptedWithoutWrite) {
    work.recordA.Set(RecordA::levelSensorType, 5);
    EXPECT_EQ(NextWrite(), (Bytes{0x8D, 5}));
    EXPECT_TRUE(adopt);
    ecu.recordA.Set(RecordA::levelSensorType, 5);
    // The ECU brings voltages of its own for the new type, here 50 to 53. They have to land in the
    // working values and not be overwritten by the old ones.
    for (std::size_t i = 0; i < 4; ++i) ecu.recordA.setLevelVoltage(i, static_cast<std::uint8_t>(50 + i));

    EXPECT_EQ(Run().kind, ComparatorResult::Kind::AdoptedVoltages);
    EXPECT_FALSE(adopt);
    EXPECT_EQ(work.recordA, ecu.recordA);
    EXPECT_EQ(Run().kind, ComparatorResult::Kind::NothingDiffers);
}

TEST_F(Comparator, AdoptionStaysArmedUntilTheVoltagesNextDiffer) {
    work.recordA.Set(RecordA::levelSensorType, 2);
    NextWrite();
    ecu.recordA.Set(RecordA::levelSensorType, 2);  // the ECU keeps its voltages
    EXPECT_EQ(Run().kind, ComparatorResult::Kind::NothingDiffers);
    work.recordA.setLevelVoltage(0, 200);  // the user's next voltage change is replaced once
    EXPECT_EQ(Run().kind, ComparatorResult::Kind::AdoptedVoltages);
    // The ECU's 0 has replaced the 200, which uses up the adoption. Entering 200 again therefore
    // gives an ordinary write of all four voltages.
    EXPECT_EQ(work.recordA.levelVoltage(0), 0);
    work.recordA.setLevelVoltage(0, 200);
    EXPECT_EQ(NextWrite(), (Bytes{0x8E, 200, 0, 0, 0}));
}

}  // namespace
}  // namespace k42
