#pragma once

#include <array>
#include <cstdint>

#include "sim/ecu_sections.hpp"

namespace k42::sim {

// How the simulated ECU turns a petrol injection time into a gas injection time, and how far that is from
// what the engine needs. The MAP factor is the cell of the speed column nearest the engine speed (the
// column whose midpoints with its neighbours enclose it), interpolated between the two time rows around the
// petrol time, over 128 (a cell of 128 gives the petrol time). Beyond the axis ends the end row holds; an
// axis that does not rise gives the lower row. The correction ratio (percent) scales the result and the
// correction offset (microseconds) is added; with the MAP table off only those two apply.

// The MAP factor of the table block at the speed and petrol time.
double MapFactor(const std::array<std::uint8_t, kMapTableSize>& map, int rpm, double petrolUs);

// The gas injection time the ECU's settings give, in microseconds (0 or more).
double GasTimeUs(const EcuSections& sections, int rpm, double petrolUs);

}  // namespace k42::sim
