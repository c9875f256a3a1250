// The live values in display units, checked against the texts the live panel shows for the same bytes.
#include "model/live_display.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/live_value_format.hpp"

namespace k42 {
namespace {

// The panel's text of a value with two cut decimals and a comma, from a display value.
std::string CutWithComma(double value, int decimals) {
    // Works for values from zero up. With two decimals 3.45 becomes 345, then "3" and "45", giving
    // "3,45".
    const double scale = std::pow(10.0, decimals);
    // The small addition makes up for binary rounding: 0.29 * 100 comes out just under 29 and
    // would be cut to 28 without it.
    const long long cut = static_cast<long long>(std::floor(value * scale + 1e-9));
    std::string text = std::to_string(cut / static_cast<long long>(scale));
    if (decimals == 0) return text;
    // The remainder loses its leading zeros, so 1.05 gives "5" and is padded to "05". Without that
    // it would read 1,5.
    std::string fraction = std::to_string(cut % static_cast<long long>(scale));
    while (fraction.size() < static_cast<std::size_t>(decimals)) fraction.insert(fraction.begin(), '0');
    return text + ',' + fraction;
}

// The gas pressure, vacuum and gas temperature are absent without a sensor, and the tests
// dereference them, so they start from a temperature that counts as measured.
LiveData WithGasSensor() {
    LiveData live;
    live.gasTemp = 25;
    return live;
}

TEST(LiveDisplayUnits, EveryChannelAgreesWithTheLivePanelForEveryWireValue) {
    // Steps through 0 to 1999 one by one, then 2000, 2037 and so on up to 65529, which keeps the
    // run short.
    for (int raw = 0; raw <= 65535; raw += raw < 2000 ? 1 : 37) {
        LiveData live = WithGasSensor();
        // The value goes to the first and last petrol injector and to the second and last gas
        // injector. They come back at indexes 0, 3, 5 and 7, as petrol takes 0 to 3 and gas 4 to
        // 7.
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
        // Runs opposite to the gas pressure, so the two are never equal and a swap of the channels
        // would show.
        live.vacuumPressure = std::uint8_t(255 - raw);
        live.levelRaw = std::uint8_t(raw);
        live.reducerTemp = std::int8_t(raw);
        // The one temperature that stands for a missing sensor is replaced by 0, or the gas values
        // read below would be empty.
        live.gasTemp = std::int8_t(raw) == LiveData::kNoGasSensor ? 0 : std::int8_t(raw);
        const DisplayValues values = ToDisplayUnits(live);
        EXPECT_EQ(CutWithComma(*values[8], 2), app::FormatPressure(std::uint8_t(raw))) << raw;
        EXPECT_EQ(CutWithComma(*values[9], 2), app::FormatPressure(std::uint8_t(255 - raw))) << raw;
        EXPECT_EQ(std::to_string(static_cast<int>(*values[10])), app::FormatTemperature(std::int8_t(raw))) << raw;
        EXPECT_EQ(std::to_string(static_cast<int>(*values[11])), app::FormatTemperature(live.gasTemp)) << raw;
        // The panel writes volts with a point and one cut decimal.
        std::string level = CutWithComma(*values[12], 1);
        // With one decimal the text always has a comma, so find() cannot miss.
        level[level.find(',')] = '.';
        EXPECT_EQ(level, app::FormatLevel(std::uint8_t(raw))) << raw;
    }
}

TEST(LiveDisplayUnits, PanelExamplesInDisplayUnits) {
    LiveData live = WithGasSensor();
    live.petrolTime[0] = 3450;
    live.gasPressure = 125;
    // 0xF6 is 246 as an unsigned byte and -10 as a signed one.
    live.reducerTemp = std::int8_t(0xF6);
    // The expected text fits a 5 V scale over 255 steps: 128 * 5 / 255 = 2.5098, rounded to 2.510.
    live.levelRaw = 128;
    live.engineSpeed = 850;
    EXPECT_EQ(FormatDisplayValue(LiveChannel::Petrol1, ToDisplayUnit(live, LiveChannel::Petrol1)), "3.450");
    EXPECT_EQ(FormatDisplayValue(LiveChannel::GasPressure, ToDisplayUnit(live, LiveChannel::GasPressure)), "1.25");
    EXPECT_EQ(FormatDisplayValue(LiveChannel::ReducerTemp, ToDisplayUnit(live, LiveChannel::ReducerTemp)), "-10");
    EXPECT_EQ(FormatDisplayValue(LiveChannel::Level, ToDisplayUnit(live, LiveChannel::Level)), "2.510");
    EXPECT_EQ(FormatDisplayValue(LiveChannel::EngineSpeed, ToDisplayUnit(live, LiveChannel::EngineSpeed)), "850");
}

TEST(LiveDisplayUnits, WithoutGasSensorTheThreeGasValuesAreAbsentAndTheOthersStay) {
    LiveData live;
    live.gasTemp = LiveData::kNoGasSensor;
    // The pressures are not zero, so their absence below comes from the missing sensor and not
    // from an empty reading.
    live.gasPressure = 120;
    live.vacuumPressure = 40;
    live.reducerTemp = 30;
    const DisplayValues values = ToDisplayUnits(live);
    for (std::size_t i = 0; i < kLiveChannelCount; ++i) {
        const bool absent = ChannelAt(i) == LiveChannel::GasPressure || ChannelAt(i) == LiveChannel::VacuumPressure ||
                            ChannelAt(i) == LiveChannel::GasTemp;
        EXPECT_EQ(values[i].has_value(), !absent) << i;
        EXPECT_EQ(FormatDisplayValue(ChannelAt(i), values[i]).empty(), absent) << i;
    }
}

TEST(LiveDisplayUnits, WrittenValuesGiveBackTheWireValueAndOutOfRangeIsRefused) {
    for (int raw = 0; raw <= 255; ++raw) {
        LiveData live = WithGasSensor();
        live.levelRaw = std::uint8_t(raw);
        // 255 * 257 = 65535, so 256 even steps cover the whole 16-bit range.
        live.petrolTime[2] = std::uint16_t(raw * 257);
        LiveData back;
        for (LiveChannel channel : {LiveChannel::Level, LiveChannel::Petrol3}) {
            // The value passes through its written text, so the decimals printed must be enough to
            // find the exact wire value again.
            const std::string text = FormatDisplayValue(channel, ToDisplayUnit(live, channel));
            ASSERT_TRUE(FromDisplayUnit(channel, std::stod(text), back)) << text;
        }
        EXPECT_EQ(back.levelRaw, raw);
        EXPECT_EQ(back.petrolTime[2], raw * 257);
    }
    LiveData out;
    // Each value lies just outside its channel's range: 65.536 would need 65536 in 16 bits, 2.56
    // would need 256 in a byte, and -129 is one below the smallest signed byte.
    EXPECT_FALSE(FromDisplayUnit(LiveChannel::Petrol1, 65.536, out));
    EXPECT_FALSE(FromDisplayUnit(LiveChannel::GasPressure, 2.56, out));
    EXPECT_FALSE(FromDisplayUnit(LiveChannel::ReducerTemp, -129, out));
    EXPECT_FALSE(FromDisplayUnit(LiveChannel::Level, 5.1, out));
    EXPECT_FALSE(FromDisplayUnit(LiveChannel::EngineSpeed, -1, out));
}

}  // namespace
}  // namespace k42
