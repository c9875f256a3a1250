#pragma once

#include <cstdint>
#include <string>

// The number formats of the parameter page and its dialogs, and the coding of list 1100. Kept free of Qt so
// that they read as the rules they are.
namespace k42::pages::format {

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

}  // namespace k42::pages::format
