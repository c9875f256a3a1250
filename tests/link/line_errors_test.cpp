// Bit errors on the line from the ECU: a session that nobody edits never changes what the ECU holds.
#include <gtest/gtest.h>

#include "link/link_session.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/simulated_serial_line.hpp"
#include "sim/simulated_timers.hpp"
#include "support/recording_view.hpp"

namespace k42::test {
namespace {

// What one simulated session leaves behind. ecuChanged is the verdict, while the other two tell
// how far the session got and how many bit errors the line really caused.
struct SessionOutcome {
    bool ecuChanged = false;
    bool synchronised = false;
    std::uint64_t hits = 0;
};

SessionOutcome RunSession(double bitErrorRate, std::uint32_t seed, int durationMs) {
    sim::ManualClock clock;
    RecordingView view;
    MessageTexts messages;
    sim::EcuOptions options;
    // One seed feeds both the simulated ECU and the line's errors, so a failing session can be run
    // again from its seed alone.
    options.seed = seed;
    sim::EcuSimulator ecu(options);
    sim::SimulatedSerialLine line(clock, ecu);
    line.SetBitErrorsToPc(bitErrorRate, seed);
    LinkSession session(line, clock, view, std::filesystem::path("."));
    sim::SimulatedTimers timers(session, clock, line);
    session.flags().Set(LinkFlag::SearchIdle);
    session.RequestPortOpen("/dev/ttyUSB0");
    // Taken before the first timer runs, so the comparison at the end covers the whole session,
    // including the handshake and the first reads.
    const sim::EcuSections before = ecu.Sections();
    timers.RunFor(durationMs);
    return {ecu.Sections() != before, session.synchronised(), line.BitErrorHitsToPc()};
}

class BitErrorsFromTheEcu : public testing::TestWithParam<double> {};

TEST_P(BitErrorsFromTheEcu, NoSessionChangesTheEcu) {
    int changed = 0, synchronised = 0;
    std::uint64_t hits = 0;
    constexpr int kSessions = 200;
    for (int i = 0; i < kSessions; ++i) {
        // Seeds run from 1 to 200 and are the same for each rate. A session lasts 60'000 ms on the
        // manual clock, not in real time.
        const SessionOutcome outcome = RunSession(GetParam(), static_cast<std::uint32_t>(i + 1), 60'000);
        changed += outcome.ecuChanged;
        synchronised += outcome.synchronised;
        hits += outcome.hits;
    }
    // The synchronised and hit counts are only printed: a session that the errors keep from
    // synchronising does not fail the test, as long as the ECU's sections stay as they were.
    std::printf("rate %g: %d of %d changed, %d synchronised, %llu hits\n", GetParam(), changed, kSessions,
                synchronised, static_cast<unsigned long long>(hits));
    EXPECT_EQ(changed, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, BitErrorsFromTheEcu, testing::Values(1e-5, 1e-4, 1e-3));

}  // namespace
}  // namespace k42::test
