/*
 * Checks the table that describes each parameter field: its control, how stored values and control
 * positions convert into each other, its text and its write code. Two tests run over the whole
 * table and try each control position and each value the bytes can hold, so a new table entry is
 * covered without further work here. The others pin single fields and whole records with worked
 * numbers. Settling means moving a stored value onto a step its spin can show; values behind lists
 * and checks are kept as they are.
 */
#include "model/parameter_fields.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "model/config_compare.hpp"

namespace k42 {
namespace {

// Every value a field's bytes can hold: 0 .. 255, read as signed where the field is signed; the whole range
// of the 16-bit correction offset.
std::vector<int> EveryStoredValue(const ParameterField& field) {
    std::vector<int> values;
    switch (field.width) {
        case FieldWidth::I16:
            for (int v = -32768; v <= 32767; ++v) values.push_back(v);
            break;
        case FieldWidth::I8:
            for (int v = -128; v <= 127; ++v) values.push_back(v);
            break;
        case FieldWidth::Bit:
            values = {0, 1};
            break;
        case FieldWidth::U8:
            for (int v = 0; v <= 255; ++v) values.push_back(v);
            break;
    }
    return values;
}

// Steps from minimum to maximum as the control does. The field's step has to be positive, or the
// loop would not end.
std::vector<int> EveryPosition(const ParameterField& field) {
    std::vector<int> positions;
    for (int p = field.minimum; p <= field.maximum; p += field.step) positions.push_back(p);
    return positions;
}

TEST(ParameterFields, EveryControlPositionStandsForAValueThatShowsItAgain) {
    for (const ParameterField& field : ParameterFields()) {
        // Fields without a control have no positions to convert, so both table-wide tests pass
        // over them.
        if (field.control == FieldControl::None) continue;
        for (int position : EveryPosition(field)) {
            const int stored = field.fromPosition(position);
            // Position to value to position must be lossless; otherwise a control would jump to
            // another step when its own stored value is shown again.
            EXPECT_EQ(field.toPosition(stored), position)
                << field.label << field.suffix << " position " << position;
            EXPECT_TRUE(ShowsExactly(field, stored))
                << field.label << field.suffix << " position " << position;
            EXPECT_EQ(SettledValue(field, stored), stored) << "a value on the control's steps is kept";
        }
    }
}

// stored -> position -> stored for every value: a value the control shows exactly comes back unchanged; a
// spin the page settles takes the value of its nearest position, once; a list or a check either shows an
// entry whose text is the stored value's, or has no entry for it (the page then tells the value as held).
TEST(ParameterFields, EveryStoredValueIsShownAsTheCompareTellsIt) {
    for (const ParameterField& field : ParameterFields()) {
        if (field.control == FieldControl::None) continue;
        for (int stored : EveryStoredValue(field)) {
            SCOPED_TRACE(std::string(field.label) + field.suffix + " = " + std::to_string(stored));
            const int position = field.toPosition(stored);
            // For an exactly shown value the round trip through the position gives back the same
            // number, so showing it cannot alter the record.
            if (ShowsExactly(field, stored)) {
                EXPECT_EQ(field.fromPosition(position), stored);
                EXPECT_EQ(SettledValue(field, stored), stored);
                continue;
            }
            if (field.control == FieldControl::Spin) {
                const int settled = SettledValue(field, stored);
                // Only OnShow spins take the settled value by being shown. Their settled value
                // must be exact itself, so that a second settling finds nothing to move, and its
                // text must match what the spin displays.
                if (field.settling == FieldSettling::OnShow) {
                    EXPECT_TRUE(ShowsExactly(field, settled));
                    EXPECT_EQ(PositionText(field, SpinPosition(field, settled)), field.text(settled));
                } else {
                    EXPECT_EQ(settled, stored) << "held until the fitter moves the spin";
                }
                continue;
            }
            // A position outside minimum .. maximum means the list has no entry for the value, so
            // there is no entry text to compare.
            const bool entry = position >= field.minimum && position <= field.maximum;
            if (entry) {
                EXPECT_EQ(field.text(field.fromPosition(position)), field.text(stored));
            }
            EXPECT_EQ(SettledValue(field, stored), stored) << "a list or a check never stores back by itself";
        }
    }
}

TEST(ParameterFields, ValuesBetweenAListsStepsAreToldAsHeldAndKept) {
    // 33 stands for 33 * 20 = 660 rpm, which falls between the list's steps of 5 stored units (100
    // rpm). The low-level delay counts in 5 s: 3 is 15 s and has no entry, while 72 is 360 s and
    // has one.
    const ParameterField& switchRpm = *FindField(ParameterRecord::A, RecordA::switchRpm.offset);
    EXPECT_FALSE(ShowsExactly(switchRpm, 33));
    EXPECT_EQ(switchRpm.text(33), "660");
    const ParameterField& lowLevelDelay = *FindField(ParameterRecord::D, RecordD::lowLevelDelay.offset);
    EXPECT_FALSE(ShowsExactly(lowLevelDelay, 3));
    EXPECT_EQ(lowLevelDelay.text(3), "15 s");
    EXPECT_TRUE(ShowsExactly(lowLevelDelay, 72));

    RecordA a;
    a.Set(RecordA::switchRpm, 33);
    a.Set(RecordA::correctionRatio, 100);
    SettleRecordA(a);
    EXPECT_EQ(a.Get(RecordA::switchRpm), 33);
}

TEST(ParameterFields, SettlingMovesSpinsOntoTheirStepsLikeThePage) {
    RecordA a;
    a.Set(RecordA::minPulse, 5);             // shows 0, stored back as 0
    a.Set(RecordA::correctionOffset, -255);  // cut toward zero to -250
    a.Set(RecordA::correctionRatio, 100);
    a.Set(RecordA::switchRpm, 200);  // normalised to 75
    // Record A is settled before record D because its switchRpm bounds minGasRpm: 200 becomes 75
    // here, and the 80 in record D is then cut to that 75.
    SettleRecordA(a);
    EXPECT_EQ(a.Get(RecordA::minPulse), 0);
    EXPECT_EQ(a.Get(RecordA::correctionOffset), -250);
    EXPECT_EQ(a.Get(RecordA::switchRpm), 75);

    RecordD d;
    d.Set(RecordD::minGasRpm, 80);           // above switchRpm: 75
    d.Set(RecordD::workPressure, 50);        // below its spin: 60
    d.Set(RecordD::pressureFaultTime, 255);  // above its spin: 250
    d.Set(RecordD::asyncInjectionTime, 1);   // shows 0: stored back as 0
    d.Set(RecordD::mapPressureCorrection, 100);
    d.Set(RecordD::railMinOpenTime, 150);  // the rail dialog settles only when moved
    d.Set(RecordD::fuelAssistRpm, 70);
    d.Set(RecordD::idleDriveCorrection, 0);  // not used: stays 0
    SettleRecordD(d, a);
    EXPECT_EQ(d.Get(RecordD::minGasRpm), 75);
    EXPECT_EQ(d.Get(RecordD::workPressure), 60);
    EXPECT_EQ(d.Get(RecordD::pressureFaultTime), 250);
    EXPECT_EQ(d.Get(RecordD::asyncInjectionTime), 0);
    EXPECT_EQ(d.Get(RecordD::railMinOpenTime), 150);
    EXPECT_EQ(d.Get(RecordD::fuelAssistRpm), 70);
    EXPECT_EQ(d.Get(RecordD::idleDriveCorrection), 0);

    // Settled records must be a fixed point. The copies are taken after the first pass, so any
    // value that moves again in the second one shows up.
    const RecordA settledA = a;
    const RecordD settledD = d;
    SettleRecordA(a);
    SettleRecordD(d, a);
    EXPECT_EQ(a, settledA) << "settling twice changes nothing";
    EXPECT_EQ(d, settledD);
}

TEST(ParameterFields, EveryWrittenFieldCarriesItsRecordsWriteCode) {
    std::set<int> codes;
    for (const ParameterField& field : ParameterFields()) {
        // A write code of 0 marks a field that is not written to the ECU.
        if (field.writeCode == 0) continue;
        if (field.record == ParameterRecord::D) {
            // Record D's code follows from the offset: offset 0 gives 0xB0, offset 15 gives 0xBF
            // and offset 18 gives 0xC2. Offsets 16 and 17 have no code in the expected ranges
            // below.
            EXPECT_EQ(field.writeCode, 0xB0 + field.offset) << field.label;
        }
        codes.insert(field.writeCode);
    }
    // Record A: 0x81 .. 0x8E; record D: 0xB0 .. 0xBF and 0xC2 .. 0xC5.
    EXPECT_EQ(codes.size(), 14u + 16u + 4u);
    EXPECT_EQ(FindField(ParameterRecord::A, RecordA::correctionOffset.offset)->writeCode, 0x8A);
    // This compares addresses, so ParameterFields() has to return the same stored table on each
    // call and FindField a pointer into it, not to a copy.
    EXPECT_EQ(FindField(ParameterRecord::A, 19), &ParameterFields().back());
    EXPECT_EQ(FindField(ParameterRecord::A, 11), nullptr)
        << "the offset's high byte travels with its low byte";
}

TEST(ParameterFields, StoringAFieldKeepsItsNeighbours) {
    RecordA a;
    RecordD d;
    d.Set(RecordD::optionBits, 0xF0);
    // Several fields share offset 0, so the bit has to be given as well to find one of them.
    // Setting it turns 0xF0 into 0xF2 and clearing it brings back 0xF0, with the upper four bits
    // untouched.
    SetStoredValue(*FindField(ParameterRecord::D, 0, RecordD::kRailHeatingBit), a, d, 1);
    EXPECT_EQ(d.Get(RecordD::optionBits), 0xF2);
    SetStoredValue(*FindField(ParameterRecord::D, 0, RecordD::kRailHeatingBit), a, d, 0);
    EXPECT_EQ(d.Get(RecordD::optionBits), 0xF0);
    // One store has to write both bytes: -500 is 0xFE0C, so 0x0C goes to offset 10 and 0xFE to
    // offset 11.
    SetStoredValue(*FindField(ParameterRecord::A, RecordA::correctionOffset.offset), a, d, -500);
    EXPECT_EQ(a.bytes[10], 0x0C);
    EXPECT_EQ(a.bytes[11], 0xFE);
    EXPECT_EQ(StoredValue(*FindField(ParameterRecord::A, RecordA::correctionOffset.offset), a, d), -500);
}

}  // namespace
}  // namespace k42
