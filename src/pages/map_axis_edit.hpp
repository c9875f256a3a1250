#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/calibration_tables.hpp"

namespace k42::pages {

// The break points the MAP axis dialog accepts, as the table stores them.
struct MapAxes {
    std::array<std::uint8_t, MapTable::kAxisCount> rpm{};    // units of 100 rpm
    std::array<std::uint16_t, MapTable::kAxisCount> time{};  // microseconds

    bool operator==(const MapAxes&) const = default;
};

// A time break point typed in milliseconds, in microseconds: the decimal number times 1000.0 in double
// precision, truncated toward zero (so "2.01" gives 2009). A text that is not a number reads as 0.
// Empty when the number does not fit a time-axis word (below 0 or above 65.535 ms).
std::optional<std::uint16_t> ParseTimeBreakPoint(std::string_view milliseconds);

// A speed break point typed in rpm, in units of 100 rpm (1550 gives 15). A text that is not a number reads
// as 0. Empty when the speed does not fit a speed-axis byte (below 0 or 25600 rpm and above).
std::optional<std::uint8_t> ParseRpmBreakPoint(std::string_view rpm);

// The axes from the dialog's 24 texts when every break point fits its field and both axes rise from entry
// to entry (equal neighbours pass); empty otherwise. A value that does not fit would wrap around when
// stored and break the order the ECU relies on, so it is refused like a fall in the order.
std::optional<MapAxes> ParseMapAxes(const std::array<std::string, MapTable::kAxisCount>& rpmTexts,
                                    const std::array<std::string, MapTable::kAxisCount>& timeTexts);

}  // namespace k42::pages
