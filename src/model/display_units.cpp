#include "model/display_units.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace k42::units {
namespace {

std::string Printf(const char* pattern, int a, int b) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

using R = ParameterRecord;

constexpr std::array<ParameterField, 43> kFields = {{
    {R::A, 1, 0, "21", "Fuel type:", ""},
    {R::A, 0, 0, "22", "Cylinders:", ""},
    {R::D, 7, 0, "23", "Ignition coils:", ""},
    {R::A, 2, 0, "24", "Petrol injection:", ""},
    {R::D, 6, 0, "25", "Speed signal:", ""},
    {R::D, 0, RecordD::kStopWithoutRpmBit, "26", "Off without speed", ""},
    {R::D, 13, 0, "28", "Hot engine start", ""},
    {R::D, 12, 0, "27", "Low level change-back:", ""},
    {R::D, 0, RecordD::kRailHeatingBit, "29", "Rail heating", ""},
    {R::A, 4, 0, "31", "Temperature:", ""},
    {R::A, 5, 0, "32", "Engine speed:", ""},
    {R::A, 6, 0, "33", "Mode:", ""},
    {R::A, 7, 0, "34", "Delay (s):", ""},
    {R::D, 9, 0, "35", "Sequential delay (ms):", ""},
    {R::D, 3, 0, "36", "Working pressure (bar):", ""},
    {R::D, 4, 0, "37", "Minimum pressure (bar):", ""},
    {R::D, 5, 0, "46", "Pressure fault time (ms):", ""},
    {R::A, 8, 0, "41", "Correction ratio:", ""},
    {R::A, 10, 0, "42", "Correction offset (0.1ms):", ""},
    {R::A, 3, 0, "43", "Minimum pulse (0.1ms):", ""},
    {R::D, 10, 0, "47", "Asynchronous injection (ms):", ""},
    {R::A, 12, 0, "44", "Calibration table:", ""},
    {R::D, 1, 0, "45", "Minimum gas speed:", ""},
    {R::D, 18, 0, "48", "Acceleration enrichment:", ""},
    {R::A, 13, 0, "51", "Reducer temperature sensor:", ""},
    {R::D, 2, 0, "52", "Gas temperature sensor:", ""},
    {R::A, 14, 0, "53", "Level sensor type:", ""},
    {R::A, 15, 0, "54", "Level sensor voltages (V):", " 1"},
    {R::A, 16, 0, "54", "Level sensor voltages (V):", " 2"},
    {R::A, 17, 0, "54", "Level sensor voltages (V):", " 3"},
    {R::A, 18, 0, "54", "Level sensor voltages (V):", " 4"},
    {R::D, 8, 0, "55", "Minimum gas temperature (C):", ""},
    {R::D, 11, 0, "56", "MAP pressure correction (%):", ""},
    {R::D, 17, 0, "41_1", "Idle", ""},
    {R::D, 14, 0, "61", "Rail minimum opening time (0.1ms):", ""},
    {R::D, 15, 0, "62", "Rail maximum opening time (0.1ms):", ""},
    {R::D, 21, 0, "65", "Fuel assist engine speed:", ""},
    {R::D, 20, 0, "66", "Fuel assist injection time (0.1ms):", ""},
    {R::D, 19, 0, "67", "Fuel assist amount (0.1ms):", ""},
    // Bytes no control shows: the ECU keeps them, so a compare still tells them.
    {R::D, 0, 0xFC, "", "Other option bits", ""},
    {R::D, 16, 0, "", "Reserved byte 16", ""},
    {R::A, 9, 0, "", "Padding byte 9", ""},
    {R::A, 19, 0, "", "Padding byte 19", ""},
}};

std::string Entry(std::uint8_t value, std::span<const char* const> entries) {
    if (value < entries.size()) return entries[value];
    return "code " + std::to_string(value);
}

std::string OnOff(bool on) { return on ? "On" : "Off"; }

constexpr const char* kResistors[] = {"10K ohm", "4K7 ohm", "2K2 ohm"};

std::string ShownA(const ParameterField& field, const RecordA& a) {
    const std::uint8_t v = a.bytes[field.offset];
    switch (field.offset) {
        case 0: return v == 15 ? "4 cylinders" : v == 7 ? "3 cylinders" : "code " + std::to_string(v);
        case 1: return v != 0 ? "LPG" : "CNG";
        case 2: return Entry(v, std::array{"Sequential", "Grouped", "Simultaneous"});
        case 3: return Tenths(MinPulseShown(v));
        case 4: return std::to_string(a.Get(RecordA::switchTemperature));
        case 5: return std::to_string(Twenties(v));
        case 6: return v != 0 ? "Decelerating" : "Accelerating";
        case 7: return SwitchDelay(v * 100);
        case 10: return CorrectionOffset(a.Get(RecordA::correctionOffset));
        case 12: return OnOff(v != 0);
        case 13: return Entry(v, kResistors);
        case 14: {
            constexpr const char* kTypes[] = {"CB01", "CB03", "Type 3", "Type 4", "Type 5"};
            const auto code = std::find(kLevelSensorTypeCodes.begin(), kLevelSensorTypeCodes.end(), v);
            if (code == kLevelSensorTypeCodes.end()) return "code " + std::to_string(v);
            return kTypes[code - kLevelSensorTypeCodes.begin()];
        }
        case 15: case 16: case 17: case 18: return LevelVoltage(v);
        default: return std::to_string(v);
    }
}

std::string ShownD(const ParameterField& field, const RecordD& d) {
    const std::uint8_t v = d.bytes[field.offset];
    if (field.bitMask == RecordD::kStopWithoutRpmBit || field.bitMask == RecordD::kRailHeatingBit)
        return OnOff((v & field.bitMask) != 0);
    if (field.bitMask != 0) return std::to_string(v & field.bitMask);
    switch (field.offset) {
        case 1: return std::to_string(Twenties(v));
        case 2: return Entry(v, kResistors);
        case 3: case 4: return Pressure(v);
        case 5: return FaultTime(Twenties(v));
        case 6: return v != 0 ? "Sensor" : "Injector";
        case 7: return Entry(v, std::array{"Single coil", "Dual coil", "Speed sensor"});
        case 8: return std::to_string(d.Get(RecordD::minGasTemperature));
        case 9: return std::to_string(Twenties(v));
        case 10: return Tenths(AsyncInjectionShown(v));
        case 12: return v == 255 ? "Off" : std::to_string(v * 5) + " s";
        case 13: return OnOff(v != 0);
        case 14: case 15: case 19: case 20: return Tenths(v);
        case 21: return std::to_string(v * 100);
        default: return std::to_string(v);
    }
}

}  // namespace

int MinPulseShown(std::uint8_t stored) { return (stored + 1) * 16 / 100; }
std::uint8_t MinPulseStored(int tenths) { return static_cast<std::uint8_t>(tenths * 100 / 16); }
int AsyncInjectionShown(std::uint8_t stored) { return (stored * 16 + 49) / 100; }
std::uint8_t AsyncInjectionStored(int tenths) { return static_cast<std::uint8_t>(tenths * 100 / 16); }
int Twenties(std::uint8_t stored) { return stored * 20; }
std::uint8_t FromTwenties(int shown) { return static_cast<std::uint8_t>(shown / 20); }

std::string Tenths(int position) {
    if (position == 0) return "0";
    return Printf("%d.%d", position / 10, position % 10);
}

std::string SwitchDelay(int milliseconds) {
    if (milliseconds == 0) return "0";
    return Printf("%d.%d", milliseconds / 1000, (milliseconds % 1000) / 100);
}

std::string CorrectionOffset(int microseconds) {
    if (microseconds < 0) return Printf("-%d.%d", -microseconds / 100, (-microseconds % 100) / 10);
    return Printf("%d.%d", microseconds / 100, (microseconds % 100) / 10);
}

std::string Pressure(int hundredths) {
    return Printf("%d,%02d", hundredths / 100, hundredths % 100);
}

std::string FaultTime(int milliseconds) {
    if (milliseconds <= 1000) return std::to_string(milliseconds);
    return Printf("%d,%03d", milliseconds / 1000, milliseconds % 1000);
}

std::string LevelVoltage(int fiftieths) {
    return Printf("%d.%d", fiftieths / 50, (fiftieths % 50) / 5);
}

std::uint8_t LowLevelDelayFromPosition(int position) {
    if (position <= 0) return 255;
    if (position <= 10) return static_cast<std::uint8_t>(position * 6);
    return static_cast<std::uint8_t>(position * 12 - 60);
}

int LowLevelDelayPosition(std::uint8_t value) {
    if (value == 255) return 0;
    if (value <= 60) return value / 6;
    return (value - 60) / 12 + 10;
}

std::span<const ParameterField> ParameterFields() { return kFields; }

std::string ShownValue(const ParameterField& field, const RecordA& a, const RecordD& d) {
    return field.record == ParameterRecord::A ? ShownA(field, a) : ShownD(field, d);
}

bool FieldDiffers(const ParameterField& field, const RecordA& a1, const RecordD& d1, const RecordA& a2,
                  const RecordD& d2) {
    if (field.record == ParameterRecord::A) {
        const bool wide = field.offset == RecordA::correctionOffset.offset;
        return a1.bytes[field.offset] != a2.bytes[field.offset] ||
               (wide && a1.bytes[field.offset + 1] != a2.bytes[field.offset + 1]);
    }
    const std::uint8_t mask = field.bitMask != 0 ? field.bitMask : 0xFF;
    return (d1.bytes[field.offset] & mask) != (d2.bytes[field.offset] & mask);
}

}  // namespace k42::units
