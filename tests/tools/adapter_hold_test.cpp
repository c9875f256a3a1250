// The simulators' USB adapter: bytes towards the PC held until the latency timer runs out or a packet fills.
#include <gtest/gtest.h>

#include <vector>

#include "adapter_hold.hpp"
#include "obdsim_options.hpp"

namespace k42 {
namespace {

using namespace std::chrono_literals;
using simhost::AdapterHold;
using Bytes = std::vector<std::uint8_t>;

TEST(AdapterHold, BytesGoTogetherWhenTheTimerRunsOutAtMostOnePeriodLate) {
    AdapterHold hold(16ms);
    const auto start = AdapterHold::Clock::time_point{} + 1s;
    EXPECT_EQ(hold.DueAt(), std::nullopt);
    hold.Take(0xDA, start);
    hold.Take(0x05, start + 1ms);
    EXPECT_EQ(hold.DueAt(), start + 16ms);
    EXPECT_EQ(hold.Release(start + 15ms), Bytes{}) << "held until the timer runs out";
    EXPECT_EQ(hold.Release(start + 16ms), (Bytes{0xDA, 0x05}));
    EXPECT_EQ(hold.DueAt(), std::nullopt);

    // The timer restarted with that packet and runs on in periods: a byte goes at the end of the current one.
    const auto sent = start + 16ms;
    hold.Take(1, sent + 5ms);
    EXPECT_EQ(hold.DueAt(), sent + 16ms);
    hold.Release(sent + 16ms);
    hold.Take(2, sent + 16ms + 40ms);
    EXPECT_EQ(hold.DueAt(), sent + 16ms + 48ms);
}

TEST(AdapterHold, AFullPacketGoesAtOnce) {
    AdapterHold hold(16ms);
    const auto start = AdapterHold::Clock::time_point{} + 1s;
    for (std::size_t i = 0; i + 1 < AdapterHold::kPacketBytes; ++i) hold.Take(static_cast<std::uint8_t>(i), start);
    EXPECT_EQ(hold.DueAt(), start + 16ms);
    hold.Take(0xFF, start + 2ms);
    EXPECT_EQ(hold.DueAt(), start + 2ms);
    EXPECT_EQ(hold.Release(start + 2ms).size(), AdapterHold::kPacketBytes);
}

TEST(AdapterHold, ObdsimTakesTheLatencyOfAnFtdiTimer) {
    const auto parsed = obdsim::ParseArguments({"--latency", "16"});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->adapterLatency, 16ms);
    EXPECT_EQ(obdsim::ParseArguments({}).options->adapterLatency, 0ms);
    for (const char* bad : {"256", "-1", "x", ""}) EXPECT_FALSE(obdsim::ParseArguments({"--latency", bad}).options) << bad;
}

}  // namespace
}  // namespace k42
