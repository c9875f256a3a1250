/*
 * Converts the raw bytes of records A and D into control positions and display text, and back. A
 * value takes three forms here: the stored number, the control position and the text, and each row
 * of the field table names the functions that convert between them. StoredValue and SetStoredValue
 * deal with the byte layout, while the position and text helpers work on plain numbers. Settling
 * normalises a record first and then sends each on-show spin's value to its position and back, so
 * a stored value can change. The table is constant, so no state is kept between calls.
 */
#include "model/parameter_fields.hpp"

#include <algorithm>
#include <array>

#include "model/display_units.hpp"

namespace k42 {
namespace {

using R = ParameterRecord;
using W = FieldWidth;
using C = FieldControl;
using S = FieldSettling;

// Lies below 0, the lowest position of a list, so ShowsExactly turns it down before it asks
// fromPosition for a value.
constexpr int kNoPosition = -1;

std::string Code(int v) {
    return "code " + std::to_string(v);
}
std::string Number(int v) {
    return std::to_string(v);
}
std::string OnOff(int v) {
    return v != 0 ? "On" : "Off";
}
// A value outside the entries, negative ones included, is told as its code instead of being used
// as an index.
std::string Entry(int v, std::span<const char* const> entries) {
    if (v >= 0 && v < static_cast<int>(entries.size())) return entries[static_cast<std::size_t>(v)];
    return Code(v);
}

int Same(int v) {
    return v;
}
// Folds each nonzero value into position 1. Where fromPosition gives back 1, a stored 3 therefore
// counts as switched on but not as shown exactly.
int Nonzero(int v) {
    return v != 0 ? 1 : 0;
}
// A list whose entries stand for the stored values 0 .. last.
template <int Last>
int UpTo(int v) {
    // Last has to agree with the maximum in the field's table row; a stored 3 in a list of 0 .. 2
    // gets no entry.
    return v >= 0 && v <= Last ? v : kNoPosition;
}

constexpr const char* kResistors[] = {"10K ohm", "4K7 ohm", "2K2 ohm"};
constexpr const char* kInjectionModes[] = {"Sequential", "Grouped", "Simultaneous"};
constexpr const char* kCoils[] = {"Single coil", "Dual coil", "Speed sensor"};
// Indexed by the position LevelSensorPosition finds, so the names must keep the order and number
// of kLevelSensorTypeCodes.
constexpr const char* kLevelSensorTypes[] = {"CB01", "CB03", "Type 3", "Type 4", "Type 5"};

// List 1011 holds 3 and 4 cylinders, coded as the channel masks 7 and 15.
int CylindersPosition(int v) {
    return v == 7 ? 0 : v == 15 ? 1 : kNoPosition;
}
int CylindersStored(int p) {
    return p != 0 ? 15 : 7;
}
std::string CylindersText(int v) {
    return v == 15 ? "4 cylinders" : v == 7 ? "3 cylinders" : Code(v);
}

// List 1015: 15 .. 90 degrees C.
int TemperaturePosition(int v) {
    // The default of 35 degrees sits at position 20, and 90 degrees at 75, the maximum in the
    // table row. The field is signed, so temperatures below zero arrive as negative numbers and
    // get no entry.
    return v >= 15 && v <= 90 ? v - 15 : kNoPosition;
}
int TemperatureStored(int p) {
    return p + 15;
}

// List 1016: 600 .. 3500 rpm in steps of 100, stored in units of 20 rpm.
int SwitchRpmPosition(int v) {
    // One list step of 100 rpm is 5 stored units. Stored 75 is 1500 rpm and gives 75 / 5 - 6 = 9;
    // stored 76 is 1520 rpm, falls between two entries and gets no position.
    return v >= 30 && v <= 175 && v % 5 == 0 ? v / 5 - 6 : kNoPosition;
}
int SwitchRpmStored(int p) {
    return p * 5 + 30;
}

int LevelSensorPosition(int v) {
    // The position is the index of the code in the list, so reordering the codes changes what each
    // list entry stands for.
    const auto code = std::find(kLevelSensorTypeCodes.begin(), kLevelSensorTypeCodes.end(), v);
    return code == kLevelSensorTypeCodes.end() ? kNoPosition
                                               : static_cast<int>(code - kLevelSensorTypeCodes.begin());
}
int LevelSensorStored(int p) {
    // Guards the array access: a position outside the list, kNoPosition included, gives code 0.
    const bool listed = p >= 0 && p < static_cast<int>(kLevelSensorTypeCodes.size());
    return listed ? kLevelSensorTypeCodes[static_cast<std::size_t>(p)] : 0;
}
std::string LevelSensorText(int v) {
    const int position = LevelSensorPosition(v);
    return position == kNoPosition ? Code(v) : kLevelSensorTypes[position];
}

// List 1100: off (255), then 30 .. 300 s by 30, 360 .. 1200 s by 60, stored in units of 5 s.
int LowLevelDelayPosition(int v) {
    // The conversion takes a byte, so this expects a value read from an unsigned one-byte field.
    const int position = units::LowLevelDelayPosition(static_cast<std::uint8_t>(v));
    // Converting the position back shows whether the value is really an entry: 6 (30 s) is one, 7
    // (35 s) is not. The limit of 25 is the list's last position, 1200 s, and must match the table
    // row.
    return position <= 25 && units::LowLevelDelayFromPosition(position) == v ? position : kNoPosition;
}
int LowLevelDelayStored(int p) {
    return units::LowLevelDelayFromPosition(p);
}
// Works from the stored value and not the position, so a delay outside the list still reads
// correctly: 7 gives "35 s".
std::string LowLevelDelayText(int v) {
    return v == 255 ? "Off" : std::to_string(v * 5) + " s";
}

// Check 1101: hot start is coded 2 when on.
int HotStartStored(int p) {
    // Nonzero shows a stored 1 as on, but this gives 2 for that position, so ShowsExactly reports
    // a stored 1 as not shown exactly.
    return p != 0 ? 2 : 0;
}

int MinPulsePosition(int v) {
    return units::MinPulseShown(static_cast<std::uint8_t>(v));
}
int MinPulseStored(int p) {
    return units::MinPulseStored(p);
}
// Tells the value the spin would show and not the stored byte, so different bytes with the same
// shown value read alike.
std::string MinPulseText(int v) {
    return units::Tenths(MinPulsePosition(v));
}

int AsyncPosition(int v) {
    return units::AsyncInjectionShown(static_cast<std::uint8_t>(v));
}
int AsyncStored(int p) {
    return units::AsyncInjectionStored(p);
}
std::string AsyncText(int v) {
    return units::Tenths(AsyncPosition(v));
}

int Hundreds(int v) {
    return v * 100;
}
// Whole-number division drops what is left of a step: position 1250 is stored as 12 and then shows
// as 1200.
int FromHundreds(int p) {
    return p / 100;
}
int Twenties(int v) {
    return units::Twenties(static_cast<std::uint8_t>(v));
}
int FromTwenties(int p) {
    return units::FromTwenties(p);
}
// Division drops the remainder towards zero, so 25 becomes position 2 and -25 becomes -2. Going
// back through FromTens gives 20 and -20, which is how settling rounds the correction offset.
int Tens(int v) {
    return v / 10;
}
int FromTens(int p) {
    return p * 10;
}

// The texts take the stored value, so they scale it themselves: a stored 20 is passed on as 2000.
std::string SwitchDelayText(int v) {
    return units::SwitchDelay(v * 100);
}
std::string TwentiesText(int v) {
    return Number(v * 20);
}
std::string HundredsText(int v) {
    return Number(v * 100);
}
std::string FaultTimeText(int v) {
    return units::FaultTime(v * 20);
}
std::string Tenths(int v) {
    return units::Tenths(v);
}
std::string Pressure(int v) {
    return units::Pressure(v);
}
std::string Voltage(int v) {
    return units::LevelVoltage(v);
}
std::string Offset(int v) {
    return units::CorrectionOffset(v);
}
std::string Fuel(int v) {
    return v != 0 ? "LPG" : "CNG";
}
std::string SwitchMode(int v) {
    return v != 0 ? "Decelerating" : "Accelerating";
}
std::string SpeedSignal(int v) {
    return v != 0 ? "Sensor" : "Injector";
}
std::string Resistor(int v) {
    return Entry(v, kResistors);
}
std::string InjectionMode(int v) {
    return Entry(v, kInjectionModes);
}
std::string Coils(int v) {
    return Entry(v, kCoils);
}

constexpr std::uint8_t kStop = RecordD::kStopWithoutRpmBit;
constexpr std::uint8_t kRail = RecordD::kRailHeatingBit;

// Each row follows the member order of ParameterField. The range and step are in position units,
// not stored units: the change-over delay runs to 5000 in steps of 100 but is stored as 0 .. 50.
// The first byte of record D has three rows, one for each bit mask. The correction offset takes
// bytes 10 and 11 of record A, so byte 11 has no row. The four level voltages share one label and
// one write code and differ in offset and suffix.
constexpr std::array<ParameterField, 43> kFields = {{
    {R::A, 1, 0, "21", "Fuel type:", "", W::U8, 0x82, C::Check, 0, 1, 1, S::None, Nonzero, Same, Fuel},
    {R::A, 0, 0, "22", "Cylinders:", "", W::U8, 0x81, C::List, 0, 1, 1, S::None, CylindersPosition,
     CylindersStored, CylindersText},
    {R::D, 7, 0, "23", "Ignition coils:", "", W::U8, 0xB7, C::List, 0, 2, 1, S::None, UpTo<2>, Same, Coils},
    {R::A, 2, 0, "24", "Petrol injection:", "", W::U8, 0x83, C::List, 0, 2, 1, S::None, UpTo<2>, Same,
     InjectionMode},
    {R::D, 6, 0, "25", "Speed signal:", "", W::U8, 0xB6, C::Check, 0, 1, 1, S::None, Nonzero, Same,
     SpeedSignal},
    {R::D, 0, kStop, "26", "Off without speed", "", W::Bit, 0xB0, C::Check, 0, 1, 1, S::None, Nonzero, Same,
     OnOff},
    {R::D, 13, 0, "28", "Hot engine start", "", W::U8, 0xBD, C::Check, 0, 1, 1, S::None, Nonzero,
     HotStartStored, OnOff},
    {R::D, 12, 0, "27", "Low level change-back:", "", W::U8, 0xBC, C::List, 0, 25, 1, S::None,
     LowLevelDelayPosition, LowLevelDelayStored, LowLevelDelayText},
    {R::D, 0, kRail, "29", "Rail heating", "", W::Bit, 0xB0, C::Check, 0, 1, 1, S::None, Nonzero, Same,
     OnOff},
    {R::A, 4, 0, "31", "Temperature:", "", W::I8, 0x85, C::List, 0, 75, 1, S::None, TemperaturePosition,
     TemperatureStored, Number},
    {R::A, 5, 0, "32", "Engine speed:", "", W::U8, 0x86, C::List, 0, 29, 1, S::None, SwitchRpmPosition,
     SwitchRpmStored, TwentiesText},
    {R::A, 6, 0, "33", "Mode:", "", W::U8, 0x87, C::List, 0, 1, 1, S::None, Nonzero, Same, SwitchMode},
    {R::A, 7, 0, "34", "Delay (s):", "", W::U8, 0x88, C::Spin, 0, 5000, 100, S::OnShow, Hundreds,
     FromHundreds, SwitchDelayText},
    {R::D, 9, 0, "35", "Sequential delay (ms):", "", W::U8, 0xB9, C::Spin, 0, 5000, 20, S::OnShow, Twenties,
     FromTwenties, TwentiesText},
    {R::D, 3, 0, "36", "Working pressure (bar):", "", W::U8, 0xB3, C::Spin, 60, 255, 1, S::OnShow, Same, Same,
     Pressure},
    {R::D, 4, 0, "37", "Minimum pressure (bar):", "", W::U8, 0xB4, C::Spin, 0, 255, 1, S::OnShow, Same, Same,
     Pressure},
    {R::D, 5, 0, "46", "Pressure fault time (ms):", "", W::U8, 0xB5, C::Spin, 0, 5000, 20, S::OnShow,
     Twenties, FromTwenties, FaultTimeText},
    {R::A, 8, 0, "41", "Correction ratio:", "", W::U8, 0x89, C::Spin, 50, 200, 1, S::OnShow, Same, Same,
     Number},
    {R::A, 10, 0, "42", "Correction offset (0.1ms):", "", W::I16, 0x8A, C::Spin, -50, 50, 1, S::OnShow, Tens,
     FromTens, Offset},
    {R::A, 3, 0, "43", "Minimum pulse (0.1ms):", "", W::U8, 0x84, C::Spin, 0, 40, 1, S::OnShow,
     MinPulsePosition, MinPulseStored, MinPulseText},
    {R::D, 10, 0, "47", "Asynchronous injection (ms):", "", W::U8, 0xBA, C::Spin, 0, 30, 1, S::OnShow,
     AsyncPosition, AsyncStored, AsyncText},
    {R::A, 12, 0, "44", "Calibration table:", "", W::U8, 0x8B, C::Check, 0, 1, 1, S::None, Nonzero, Same,
     OnOff},
    {R::D, 1, 0, "45", "Minimum gas speed:", "", W::U8, 0xB1, C::Spin, 0, 3000, 20, S::OnShow, Twenties,
     FromTwenties, TwentiesText},
    {R::D, 18, 0, "48", "Acceleration enrichment:", "", W::U8, 0xC2, C::Spin, 0, 20, 1, S::OnShow, Same, Same,
     Number},
    {R::A, 13, 0, "51", "Reducer temperature sensor:", "", W::U8, 0x8C, C::List, 0, 2, 1, S::None, UpTo<2>,
     Same, Resistor},
    {R::D, 2, 0, "52", "Gas temperature sensor:", "", W::U8, 0xB2, C::List, 0, 2, 1, S::None, UpTo<2>, Same,
     Resistor},
    {R::A, 14, 0, "53", "Level sensor type:", "", W::U8, 0x8D, C::List, 0, 4, 1, S::None, LevelSensorPosition,
     LevelSensorStored, LevelSensorText},
    {R::A, 15, 0, "54", "Level sensor voltages (V):", " 1", W::U8, 0x8E, C::Spin, 0, 250, 5, S::OnShow, Same,
     Same, Voltage},
    {R::A, 16, 0, "54", "Level sensor voltages (V):", " 2", W::U8, 0x8E, C::Spin, 0, 250, 5, S::OnShow, Same,
     Same, Voltage},
    {R::A, 17, 0, "54", "Level sensor voltages (V):", " 3", W::U8, 0x8E, C::Spin, 0, 250, 5, S::OnShow, Same,
     Same, Voltage},
    {R::A, 18, 0, "54", "Level sensor voltages (V):", " 4", W::U8, 0x8E, C::Spin, 0, 250, 5, S::OnShow, Same,
     Same, Voltage},
    {R::D, 8, 0, "55", "Minimum gas temperature (C):", "", W::I8, 0xB8, C::Spin, -20, 15, 1, S::OnShow, Same,
     Same, Number},
    {R::D, 11, 0, "56", "MAP pressure correction (%):", "", W::U8, 0xBB, C::Spin, 50, 200, 1, S::OnShow, Same,
     Same, Number},
    {R::D, 17, 0, "41_1", "Idle", "", W::U8, 0, C::Spin, 50, 200, 1, S::None, Same, Same, Number},
    {R::D, 14, 0, "61", "Rail minimum opening time (0.1ms):", "", W::U8, 0xBE, C::Spin, 0, 100, 1, S::None,
     Same, Same, Tenths},
    {R::D, 15, 0, "62", "Rail maximum opening time (0.1ms):", "", W::U8, 0xBF, C::Spin, 0, 255, 1, S::None,
     Same, Same, Tenths},
    {R::D, 21, 0, "65", "Fuel assist engine speed:", "", W::U8, 0xC5, C::Spin, 0, 6000, 100, S::None,
     Hundreds, FromHundreds, HundredsText},
    {R::D, 20, 0, "66", "Fuel assist injection time (0.1ms):", "", W::U8, 0xC4, C::Spin, 0, 255, 1, S::None,
     Same, Same, Tenths},
    {R::D, 19, 0, "67", "Fuel assist amount (0.1ms):", "", W::U8, 0xC3, C::Spin, 0, 150, 1, S::None, Same,
     Same, Tenths},
    // Bytes no control shows: the ECU keeps them, so a compare still tells them.
    {R::D, 0, 0xFC, "", "Other option bits", "", W::Bit, 0xB0, C::None, 0, 0, 1, S::None, Same, Same, Number},
    {R::D, 16, 0, "", "Reserved byte 16", "", W::U8, 0, C::None, 0, 0, 1, S::None, Same, Same, Number},
    {R::A, 9, 0, "", "Padding byte 9", "", W::U8, 0, C::None, 0, 0, 1, S::None, Same, Same, Number},
    {R::A, 19, 0, "", "Padding byte 19", "", W::U8, 0, C::None, 0, 0, 1, S::None, Same, Same, Number},
}};

// Both records are passed because the field helpers pick one by field.record; the filter on record
// keeps the other one untouched.
void SettleSpins(ParameterRecord record, RecordA& a, RecordD& d) {
    for (const ParameterField& field : kFields)
        if (field.record == record && field.settling == S::OnShow)
            SetStoredValue(field, a, d, SettledValue(field, StoredValue(field, a, d)));
}

}  // namespace

// The span refers to constant static storage, so it and pointers to its rows stay valid for the
// whole run.
std::span<const ParameterField> ParameterFields() {
    return kFields;
}

// The mask must match the row exactly. The option byte of record D has rows only for its masks, so
// a caller has to name one of them to find it.
const ParameterField* FindField(ParameterRecord record, std::size_t offset, std::uint8_t bitMask) {
    for (const ParameterField& field : kFields)
        if (field.record == record && field.offset == offset && field.bitMask == bitMask) return &field;
    return nullptr;
}

// Trusts the field's offset without checking it, so pass rows of the table and not hand-made ones.
int StoredValue(const ParameterField& field, const RecordA& a, const RecordD& d) {
    const std::uint8_t* bytes = field.record == R::A ? a.bytes.data() : d.bytes.data();
    const std::uint8_t low = bytes[field.offset];
    switch (field.width) {
        case W::I8:
            // The cast brings the sign back: byte 251 reads as -5.
            return static_cast<std::int8_t>(low);
        case W::I16:
            // The low byte comes first. Bytes 0x0C and 0xFE make 0xFE0C, which the cast turns into
            // -500, position -50 of the correction offset.
            return static_cast<std::int16_t>(low | (bytes[field.offset + 1] << 8));
        // A check stands for its bit being set; the bits no control shows are told as they are.
        case W::Bit:
            return field.control == C::Check ? ((low & field.bitMask) != 0 ? 1 : 0) : (low & field.bitMask);
        case W::U8:
            break;
    }
    return low;
}

// Expects a stored value, not a position; callers convert with fromPosition first. The range is
// not checked here, and a one-byte field keeps just the low eight bits.
void SetStoredValue(const ParameterField& field, RecordA& a, RecordD& d, int value) {
    std::uint8_t* bytes = field.record == R::A ? a.bytes.data() : d.bytes.data();
    switch (field.width) {
        case W::I16:
            // Both bytes are written each time, as a change of sign alters the high byte too: -10
            // is stored as 0xF6, 0xFF.
            bytes[field.offset] = static_cast<std::uint8_t>(value & 0xFF);
            bytes[field.offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
            return;
        case W::Bit:
            // The other bits are left as they are.
            bytes[field.offset] = static_cast<std::uint8_t>(
                value != 0 ? (bytes[field.offset] | field.bitMask) : (bytes[field.offset] & ~field.bitMask));
            return;
        case W::U8:
        case W::I8:
            break;
    }
    // Signed values wrap into the byte, so -5 becomes 251, and StoredValue reads it back as -5.
    bytes[field.offset] = static_cast<std::uint8_t>(value);
}

bool ShowsExactly(const ParameterField& field, int stored) {
    const int position = field.toPosition(stored);
    // The range is tested first, so fromPosition is not called for a value without an entry. The
    // way back then catches rounding: a correction offset of 25 has position 2, which stands for
    // 20, so the answer is false.
    return position >= field.minimum && position <= field.maximum && field.fromPosition(position) == stored;
}

// Limits the range but does not align to the step: a level voltage of 63 stays at 63 although the
// spin moves by 5.
int SpinPosition(const ParameterField& field, int stored) {
    return std::clamp(field.toPosition(stored), field.minimum, field.maximum);
}

int SettledValue(const ParameterField& field, int stored) {
    if (field.settling != S::OnShow) return stored;
    // A stored delay of 60 gives position 6000, is limited to 5000 and comes back as 50. A working
    // pressure of 40 is raised to the minimum, 60.
    return field.fromPosition(SpinPosition(field, stored));
}

// Goes through the stored value because the text functions expect one: position 3000 of the assist
// speed becomes 30 and then "3000".
std::string PositionText(const ParameterField& field, int position) {
    return field.text(field.fromPosition(position));
}

void SettleRecordA(RecordA& a) {
    // Normalising comes first so that the spins settle the values it leaves behind.
    NormaliseRecordA(a);
    // Only fills the parameter SettleSpins needs for the other record; no field of record D is
    // read or written here.
    RecordD unused;
    SettleSpins(R::A, a, unused);
}

// Record A is an input to the normalisation and is left unchanged, so pass the one that belongs to
// this record D.
void SettleRecordD(RecordD& d, const RecordA& a) {
    NormaliseRecordD(d, a);
    // A copy, because SettleSpins takes both records as changeable references and the caller's
    // record A is constant.
    RecordA unused = a;
    SettleSpins(R::D, unused, d);
}

}  // namespace k42
