#include "model/standard_configuration.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace k42 {
namespace {

// Record A: 4 cylinders, LPG, sequential petrol injection, minimum pulse 1.0, change-over at 35 degrees and
// 1500 rpm while accelerating after 2.0 s, correction 100 % and 0, MAP table on, 10 kOhm reducer sensor,
// level sensor type 0 with its own voltages. Bytes 9 and 19 are the padding no ECU keeps.
constexpr std::array<std::uint8_t, 20> kRecordA{15, 1, 0, 62, 35, 75, 0,  20,  100, 0,
                                                0,  0, 1, 0,  0,  25, 75, 125, 175, 0};

// Record D: stop without rpm signal, gas from 800 rpm, 10 kOhm gas sensor, 1.00 bar working and 0.50 bar
// lowest pressure, 500 ms pressure fault time, rpm from the petrol injector of a single coil, gas from
// -5 degrees, 500 ms sequential delay, no asynchronous injection, MAP correction 100 %, low-level change-back
// off, no hot start, rail opening times 2.0 and 6.0, acceleration enrichment 5, no petrol assist.
constexpr std::array<std::uint8_t, 22> kRecordD{
    0x01, 40, 0, 100, 50, 25, 0, 0, static_cast<std::uint8_t>(-5), 25, 0, 100, 255, 0,
    20,   60, 0, 0,   5,  0,  0, 0};

// Temperature correction tables: eight break points in degrees, nine percentages (signed bytes).
constexpr std::array<std::int8_t, 17> kReducerTable{0,  10, 20, 30, 40, 50, 60, 70, 20,
                                                    15, 10, 5,  0,  0,  0,  -3, -5};
constexpr std::array<std::int8_t, 17> kGasTable{-20, -10, 0, 10, 20, 30, 40, 50, 10,
                                                8,   5,   2, 0,  -2, -4, -6, -8};

template <std::size_t N>
std::array<std::uint8_t, N> AsBytes(const std::array<std::int8_t, N>& values) {
    std::array<std::uint8_t, N> bytes{};
    std::transform(values.begin(), values.end(), bytes.begin(),
                   [](std::int8_t v) { return static_cast<std::uint8_t>(v); });
    return bytes;
}

EcuSections BuildStandardConfiguration() {
    EcuSections s;
    s.recordA.bytes = kRecordA;
    s.recordD.bytes = kRecordD;
    s.reducerTempTable.bytes = AsBytes(kReducerTable);
    s.gasTempTable.bytes = AsBytes(kGasTable);
    s.map = DefaultMapTable();
    return s;
}

}  // namespace

const EcuSections& StandardConfiguration() {
    static const EcuSections configuration = BuildStandardConfiguration();
    return configuration;
}

}  // namespace k42
