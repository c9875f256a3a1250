// The link's timing rules through a USB serial adapter, whose latency timer holds the ECU's bytes and hands
// them over in bursts up to 16 ms late (1 ms with the low-latency setting): the connection and full read,
// live values, and a configuration download at the download's faster pace all go as on a built-in port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "link/link_session.hpp"
#include "support/recording_view.hpp"
#include "support/simulated_ecu_rig.hpp"

namespace k42::test {
namespace {

class LinkThroughAnAdapter : public testing::TestWithParam<int>, protected SimulatedEcuRig<RecordingView> {
  protected:
    void Connect() {
        Build();
        line->SetAdapterLatency(std::chrono::milliseconds(GetParam()));
        Open();
    }
};

TEST_P(LinkThroughAnAdapter, ConnectsReadsEverySectionAndKeepsTheLinkWithLiveValues) {
    Connect();
    ASSERT_TRUE(RunUntilSynchronised());
    EXPECT_EQ(session->ecuImage(), HeldBy(*ecu));
    const int shownBefore = view.liveDataShown;
    bool lost = false;
    timers->RunUntil(
        [&] {
            lost = lost || !session->flags().Test(LinkFlag::Connected);
            return false;
        },
        10'000);
    EXPECT_FALSE(lost) << "late replies must never look like a lost link";
    EXPECT_GT(view.liveDataShown - shownBefore, 40) << "live values keep coming";
    EXPECT_TRUE(WriteCodes().empty()) << "nothing is written twice or at all";
    EXPECT_TRUE(view.messages.empty());
}

// The same download as on a built-in port: the same writes, none of them repeated for a late read-back.
std::vector<std::uint8_t> DownloadWrites(SimulatedEcuRig<RecordingView>& rig, bool& loaded) {
    EXPECT_TRUE(rig.RunUntilSynchronised());
    EcuSections file = rig.session->workImage();
    file.recordA.Set(RecordA::switchRpm, 100);
    file.recordD.Set(RecordD::workPressure, 130);
    file.reducerTempTable.setPercent(3, -7);
    file.map.setTimeAxis(2, 3100);
    for (std::size_t column = 1; column <= 12; ++column) file.map.setCell(column, 6, 170);
    rig.session->StartConfigDownload(file);
    EXPECT_TRUE(rig.timers->RunUntil([&] { return !rig.view.downloadOutcomes.empty(); }, 20'000));
    loaded = rig.view.downloadOutcomes == std::vector<DownloadOutcome>{DownloadOutcome::Loaded} &&
             HeldBy(*rig.ecu) == file;
    return rig.WriteCodes();
}

TEST_P(LinkThroughAnAdapter, ConfigDownloadWritesEveryDifferenceOnceAndEndsLoaded) {
    SimulatedEcuRig<RecordingView> builtIn;
    builtIn.Build();
    builtIn.Open();
    bool loaded = false;
    const std::vector<std::uint8_t> expected = DownloadWrites(builtIn, loaded);
    ASSERT_TRUE(loaded);
    Connect();
    EXPECT_EQ(DownloadWrites(*this, loaded), expected);
    EXPECT_TRUE(loaded);
}

INSTANTIATE_TEST_SUITE_P(Latencies, LinkThroughAnAdapter, testing::Values(16, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "msTimer";
                         });

}  // namespace
}  // namespace k42::test
