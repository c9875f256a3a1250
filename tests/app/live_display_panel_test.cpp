// The live values in display units (the scope and recordings), checked against the texts the live panel shows
// for the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/live_value_format.hpp"
#include "model/live_display.hpp"

namespace k42 {
namespace {

// The panel's text of a value with two cut decimals and a comma, from a display value.
std::string CutWithComma(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // The small addend lifts products that land just under a whole number: 0.29 * 100 comes out as
    // 28.999999999999996 in a double, and floor alone would give 28 instead of 29.
    const long long cut = static_cast<long long>(std::floor(value * scale + 1e-9));
    std::string text = std::to_string(cut / static_cast<long long>(scale));
    if (decimals == 0) return text;
    // The remainder loses its leading zeros and is padded below: 1.05 gives cut 105, whole part 1
    // and remainder "5", which becomes "05".
    std::string fraction = std::to_string(cut % static_cast<long long>(scale));
    while (fraction.size() < static_cast<std::size_t>(decimals)) fraction.insert(fraction.begin(), '0');
    return text + ',' + fraction;
}

// Any gas temperature other than kNoGasSensor will do here; it keeps the loops below out of the
// state without a sensor.
LiveData WithGasSensor() {
    LiveData live;
    live.gasTemp = 25;
    return live;
}

TEST(LiveDisplayUnits, EveryChannelAgreesWithTheLivePanelForEveryWireValue) {
    // Steps by 1 up to 2000, then by 37, so the last value tried is 65529. The counter is an int
    // because a 16-bit one could never exceed 65535 and end the loop.
    for (int raw = 0; raw <= 65535; raw += raw < 2000 ? 1 : 37) {
        LiveData live = WithGasSensor();
        // Petrol times take display values 0 to 3 and gas times 4 to 7, so these slots are read
        // back below as 0, 3, 5 and 7.
        live.petrolTime = {std::uint16_t(raw), 0, 0, std::uint16_t(raw)};
        live.gasTime = {0, std::uint16_t(raw), 0, std::uint16_t(raw)};
        live.engineSpeed = std::uint16_t(raw);
        const DisplayValues values = ToDisplayUnits(live);
        const std::string panel = app::FormatInjectionTime(std::uint16_t(raw));
        EXPECT_EQ(CutWithComma(*values[0], 2), panel) << raw;
        EXPECT_EQ(CutWithComma(*values[3], 2), panel) << raw;
        EXPECT_EQ(CutWithComma(*values[5], 2), panel) << raw;
        EXPECT_EQ(CutWithComma(*values[7], 2), panel) << raw;
        EXPECT_EQ(*values[13], raw);
        EXPECT_EQ(CutWithComma(*values[13], 0), app::FormatEngineSpeed(std::uint16_t(raw)));
    }
    for (int raw = 0; raw <= 255; ++raw) {
        LiveData live = WithGasSensor();
        live.gasPressure = std::uint8_t(raw);
        // Since raw and 255 - raw are never equal, mixing up the two pressures would fail in every
        // pass.
        live.vacuumPressure = std::uint8_t(255 - raw);
        live.levelRaw = std::uint8_t(raw);
        live.reducerTemp = std::int8_t(raw);
        // The marker for a missing sensor is not a temperature, so that one byte is replaced by 0.
        live.gasTemp = std::int8_t(raw) == LiveData::kNoGasSensor ? 0 : std::int8_t(raw);
        const DisplayValues values = ToDisplayUnits(live);
        EXPECT_EQ(CutWithComma(*values[8], 2), app::FormatPressure(std::uint8_t(raw))) << raw;
        EXPECT_EQ(CutWithComma(*values[9], 2), app::FormatPressure(std::uint8_t(255 - raw))) << raw;
        EXPECT_EQ(std::to_string(static_cast<int>(*values[10])), app::FormatTemperature(std::int8_t(raw)))
            << raw;
        EXPECT_EQ(std::to_string(static_cast<int>(*values[11])), app::FormatTemperature(live.gasTemp)) << raw;
        // The panel writes volts with a point and one cut decimal.
        std::string level = CutWithComma(*values[12], 1);
        // With one decimal CutWithComma writes a comma every time, so find cannot return npos
        // here.
        level[level.find(',')] = '.';
        EXPECT_EQ(level, app::FormatLevel(std::uint8_t(raw))) << raw;
    }
}

}  // namespace
}  // namespace k42
