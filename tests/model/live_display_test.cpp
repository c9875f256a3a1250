// The live values in display units, as the scope draws and recordings store them.
#include "model/live_display.hpp"

#include <gtest/gtest.h>

#include <string>

namespace k42 {
namespace {

// Gives the sample a real gas temperature, because with the no-sensor marker the gas pressure,
// vacuum and gas temperature have no display value at all.
LiveData WithGasSensor() {
    LiveData live;
    live.gasTemp = 25;
    return live;
}

TEST(LiveDisplayUnits, PanelExamplesInDisplayUnits) {
    LiveData live = WithGasSensor();
    live.petrolTime[0] = 3450;
    live.gasPressure = 125;
    live.reducerTemp = std::int8_t(0xF6);
    // The level byte spans 0 to 5 V: 128 * 5 / 255 is 2.5098, shown as 2.510.
    live.levelRaw = 128;
    live.engineSpeed = 850;
    EXPECT_EQ(FormatDisplayValue(LiveChannel::Petrol1, ToDisplayUnit(live, LiveChannel::Petrol1)), "3.450");
    EXPECT_EQ(FormatDisplayValue(LiveChannel::GasPressure, ToDisplayUnit(live, LiveChannel::GasPressure)),
              "1.25");
    EXPECT_EQ(FormatDisplayValue(LiveChannel::ReducerTemp, ToDisplayUnit(live, LiveChannel::ReducerTemp)),
              "-10");
    EXPECT_EQ(FormatDisplayValue(LiveChannel::Level, ToDisplayUnit(live, LiveChannel::Level)), "2.510");
    EXPECT_EQ(FormatDisplayValue(LiveChannel::EngineSpeed, ToDisplayUnit(live, LiveChannel::EngineSpeed)),
              "850");
}

TEST(LiveDisplayUnits, WithoutGasSensorTheThreeGasValuesAreAbsentAndTheOthersStay) {
    LiveData live;
    live.gasTemp = LiveData::kNoGasSensor;
    live.gasPressure = 120;
    live.vacuumPressure = 40;
    live.reducerTemp = 30;
    const DisplayValues values = ToDisplayUnits(live);
    for (std::size_t i = 0; i < kLiveChannelCount; ++i) {
        const bool absent = ChannelAt(i) == LiveChannel::GasPressure ||
                            ChannelAt(i) == LiveChannel::VacuumPressure ||
                            ChannelAt(i) == LiveChannel::GasTemp;
        EXPECT_EQ(values[i].has_value(), !absent) << i;
        // The text is checked as well as the value: an absent channel must come out empty, so that
        // it cannot be taken for a measured zero.
        EXPECT_EQ(FormatDisplayValue(ChannelAt(i), values[i]).empty(), absent) << i;
    }
}

TEST(LiveDisplayUnits, WrittenValuesGiveBackTheWireValueAndOutOfRangeIsRefused) {
    for (int raw = 0; raw <= 255; ++raw) {
        LiveData live = WithGasSensor();
        live.levelRaw = std::uint8_t(raw);
        // Multiplying by 257 spreads the 256 steps evenly over the 16-bit range, from 0 to 255 *
        // 257 = 65535.
        live.petrolTime[2] = std::uint16_t(raw * 257);
        LiveData back;
        for (LiveChannel channel : {LiveChannel::Level, LiveChannel::Petrol3}) {
            // The trip goes through the printed text, so its three decimals must be enough: one
            // level step is about 0.0196 V, well above the 0.001 that the text resolves.
            const std::string text = FormatDisplayValue(channel, ToDisplayUnit(live, channel));
            ASSERT_TRUE(FromDisplayUnit(channel, std::stod(text), back)) << text;
        }
        EXPECT_EQ(back.levelRaw, raw);
        EXPECT_EQ(back.petrolTime[2], raw * 257);
    }
    LiveData out;
    // These values lie outside what the wire field can hold: 65.536 ms is 65536 us and 2.56 is
    // 256, one more than 16 and 8 bits allow.
    EXPECT_FALSE(FromDisplayUnit(LiveChannel::Petrol1, 65.536, out));
    EXPECT_FALSE(FromDisplayUnit(LiveChannel::GasPressure, 2.56, out));
    EXPECT_FALSE(FromDisplayUnit(LiveChannel::ReducerTemp, -129, out));
    EXPECT_FALSE(FromDisplayUnit(LiveChannel::Level, 5.1, out));
    EXPECT_FALSE(FromDisplayUnit(LiveChannel::EngineSpeed, -1, out));
}

}  // namespace
}  // namespace k42
