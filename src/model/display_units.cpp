/*
 * Converts stored parameter values to shown numbers and text, and back, in integer arithmetic
 * throughout. Divisions cut toward zero, so the paired functions are matched by small added terms
 * or by limits on their input. ShownValue and FieldDiffers work from the field table's entries,
 * which say where a value lies and how it reads.
 */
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

}  // namespace

int MinPulseShown(std::uint8_t stored) {
    // The added 1 makes up for the cut made when storing: 10 is stored as 62, and 63 * 16 / 100
    // gives 10 again, where 62 * 16 / 100 would give 9.
    return (stored + 1) * 16 / 100;
}
std::uint8_t MinPulseStored(int tenths) {
    // The result fits a byte up to 40 tenths (250); 41 gives 256, which wraps to 0.
    return static_cast<std::uint8_t>(tenths * 100 / 16);
}
int AsyncInjectionShown(std::uint8_t stored) {
    return (stored * 16 + 49) / 100;
}
std::uint8_t AsyncInjectionStored(int tenths) {
    return static_cast<std::uint8_t>(tenths * 100 / 16);
}
int Twenties(std::uint8_t stored) {
    return stored * 20;
}
std::uint8_t FromTwenties(int shown) {
    return static_cast<std::uint8_t>(shown / 20);
}

std::string Tenths(int position) {
    if (position == 0) return "0";
    return Printf("%d.%d", position / 10, position % 10);
}

std::string SwitchDelay(int milliseconds) {
    if (milliseconds == 0) return "0";
    return Printf("%d.%d", milliseconds / 1000, (milliseconds % 1000) / 100);
}

std::string CorrectionOffset(int microseconds) {
    // The minus is part of the pattern because -50 / 100 is 0 and would lose the sign; -50 reads
    // "-0.5".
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
    // Steps are 30 s up to position 10 (stored 60), then 60 s: position 11 stores 72. Position 26
    // stores 252, and a higher one would overflow the byte.
    if (position <= 10) return static_cast<std::uint8_t>(position * 6);
    return static_cast<std::uint8_t>(position * 12 - 60);
}

int LowLevelDelayPosition(std::uint8_t value) {
    if (value == 255) return 0;
    if (value <= 60) return value / 6;
    return (value - 60) / 12 + 10;
}

std::span<const ParameterField> ParameterFields() {
    return k42::ParameterFields();
}

std::string ShownValue(const ParameterField& field, const RecordA& a, const RecordD& d) {
    return field.text(StoredValue(field, a, d));
}

bool FieldDiffers(const ParameterField& field, const RecordA& a1, const RecordD& d1, const RecordA& a2,
                  const RecordD& d2) {
    if (field.record == ParameterRecord::A) {
        // The correction offset takes two bytes, so its high byte must be compared too.
        const bool wide = field.offset == RecordA::correctionOffset.offset;
        return a1.bytes[field.offset] != a2.bytes[field.offset] ||
               (wide && a1.bytes[field.offset + 1] != a2.bytes[field.offset + 1]);
    }
    // A zero mask means the field owns the whole byte; otherwise neighbouring bits are left out of
    // the comparison.
    const std::uint8_t mask = field.bitMask != 0 ? field.bitMask : 0xFF;
    return (d1.bytes[field.offset] & mask) != (d2.bytes[field.offset] & mask);
}

}  // namespace k42::units
