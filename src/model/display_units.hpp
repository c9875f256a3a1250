#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "model/parameter_block.hpp"
#include "model/parameter_fields.hpp"

// The one rule for display units: how a stored byte of the parameter block becomes the number the fitter
// sees, and back. The parameter page, its dialogs, the configuration compare and k42ctl all use these, so a
// value reads the same everywhere.
namespace k42::units {

// Minimum pulse: shown in tenths of a millisecond as p = (v + 1) * 16 / 100; a chosen p is stored as
// p * 100 / 16 (integer divisions, so a stored value does not always come back unchanged).
int MinPulseShown(std::uint8_t stored);
std::uint8_t MinPulseStored(int tenths);
// Asynchronous injection time (units of 16 microseconds): shown in tenths of a millisecond as
// (v * 16 + 49) / 100; stored as p * 100 / 16.
int AsyncInjectionShown(std::uint8_t stored);
std::uint8_t AsyncInjectionStored(int tenths);
// Engine speeds and times kept in units of 20 (rpm or milliseconds).
int Twenties(std::uint8_t stored);
std::uint8_t FromTwenties(int shown);

// "%d.%d" of (v / 10, v mod 10), or "0" for 0: minimum pulse, asynchronous injection, rail and assist times.
std::string Tenths(int position);
// Change-over delay from its spin position in milliseconds: "%d.%d" seconds, or "0".
std::string SwitchDelay(int milliseconds);
// Correction offset in microseconds, shown in tenths of a millisecond with a leading minus when negative.
std::string CorrectionOffset(int microseconds);
// Pressure in 0.01 bar: "%d,%02d".
std::string Pressure(int hundredths);
// Pressure fault time in milliseconds: "%d" up to 1000, else "%d,%03d".
std::string FaultTime(int milliseconds);
// Level sensor voltage in 0.02 V: volts with one decimal.
std::string LevelVoltage(int fiftieths);

// List 1100: the stored lowLevelDelay (units of 5 s, 255 = off) of a list position, and the list position
// that shows a stored value (a position beyond the list's end leaves the list without a selection).
std::uint8_t LowLevelDelayFromPosition(int position);
int LowLevelDelayPosition(std::uint8_t value);

// Every field of the parameter block that a fitter sets, from the field table (model/parameter_fields.hpp).
using k42::ParameterField;
using k42::ParameterRecord;
std::span<const ParameterField> ParameterFields();

// The field's value as the page shows it (list entries by their English text).
std::string ShownValue(const ParameterField& field, const RecordA& a, const RecordD& d);
// Whether the stored field differs between two parameter blocks.
bool FieldDiffers(const ParameterField& field, const RecordA& a1, const RecordD& d1, const RecordA& a2,
                  const RecordD& d2);

}  // namespace k42::units
