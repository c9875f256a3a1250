// The link against the simulated ECU on a line paced like the real one, in simulated time.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/link_session.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/simulated_serial_line.hpp"
#include "sim/simulated_timers.hpp"
#include "support/recording_view.hpp"
#include "support/simulated_ecu_rig.hpp"

namespace k42::test {
namespace {

// Joins GoogleTest to the rig, whose session, ECU, timers and view the tests use directly.
// RecordingView keeps what the session shows, so a test reads its fields afterwards. GoogleTest
// makes a new fixture object for each test, so nothing recorded carries over.
class SimulatedEcu : public testing::Test, protected SimulatedEcuRig<RecordingView> {
protected:
    // Options and the view's answers must be set before this call. A test that has to configure
    // the session between the two steps calls Build and Open itself, as the read-only test does.
    void Connect(sim::EcuOptions options = {}) {
        Build(std::move(options));
        Open();
    }
};

TEST_F(SimulatedEcu, ConnectsReadsEverySectionAndWritesNothing) {
    Connect();
    ASSERT_TRUE(RunUntilSynchronised());
    EXPECT_EQ(session->ecuImage(), HeldBy(*ecu));
    EXPECT_EQ(session->workImage(), session->ecuImage());
    EXPECT_EQ(ecu->ClockBytes(), (std::array<std::uint8_t, 5>{26, 12, 15, 9, 30}));
    timers->RunFor(2000);
    EXPECT_TRUE(WriteCodes().empty());
    EXPECT_GT(view.liveDataShown, 5);
    EXPECT_EQ(view.versions, "控制器固件版本：v3.1A   硬件版本：v1.0");
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(SimulatedEcu, LineNoiseAndSplitRepliesChangeNothing) {
    sim::EcuOptions options;
    options.lineNoise = true;
    options.splitReplies = true;
    Connect(options);
    ASSERT_TRUE(RunUntilSynchronised());
    EXPECT_EQ(session->ecuImage(), HeldBy(*ecu));
    // With the line still noisy after the first read, three more seconds show that a damaged or
    // split reply neither changes the image nor causes a write.
    timers->RunFor(3000);
    EXPECT_TRUE(WriteCodes().empty());
    EXPECT_EQ(session->ecuImage(), HeldBy(*ecu));
    EXPECT_TRUE(session->flags().Test(LinkFlag::Connected));
}

class SimulatedRecordD : public SimulatedEcu, public testing::WithParamInterface<int> {};

TEST_P(SimulatedRecordD, ShortRecordsAreTakenWithoutWrites) {
    sim::EcuOptions options;
    options.recordDLength = static_cast<std::size_t>(GetParam());
    Connect(options);
    ASSERT_TRUE(RunUntilSynchronised());
    // The expected record goes through the same FromWire as a real reply, so fields that a short
    // section lacks take the values the decoder gives them and the test need not know these.
    RecordD expected;
    expected.FromWire(ecu->SectionBytes(0x13));
    EXPECT_EQ(session->ecuImage().recordD, expected);
    // Availability follows the record length: at 18 bytes both flags are false, at 19 the first
    // turns true, and from 20 both are true.
    EXPECT_EQ(view.accelAndAsyncAvailable, GetParam() >= 19);
    EXPECT_EQ(view.fuelAssistAvailable, GetParam() >= 20);
    timers->RunFor(1000);
    EXPECT_TRUE(WriteCodes().empty());
}

// Range leaves out its end value, so the lengths run from 14 to 22 bytes; 22 is the full record,
// and the thresholds at 19 and 20 lie inside.
INSTANTIATE_TEST_SUITE_P(Lengths, SimulatedRecordD, testing::Range(14, 23));

TEST_F(SimulatedEcu, EditedFieldReachesTheEcu) {
    Connect();
    ASSERT_TRUE(RunUntilSynchronised());
    session->workImage().recordA.Set(RecordA::switchTemperature, 42);
    session->workImage().map.setCell(5, 3, 99);
    // It is not enough that the ECU took the values: the session's own image of the ECU must catch
    // up too, since a difference between its two images is what makes it write.
    ASSERT_TRUE(timers->RunUntil(
        [&] { return HeldBy(*ecu) == session->workImage() && session->ecuImage() == session->workImage(); }, 3000));
    EXPECT_EQ(WriteCodes(), (std::vector<std::uint8_t>{0x85, 0xA7}));
}

TEST_F(SimulatedEcu, LockedEcuUnlocksWithTheRightPassword) {
    sim::EcuOptions options;
    options.password = sim::EcuPassword{'1', '2', '3', '4'};
    // The view answers password questions from this field, so it must be filled before Connect
    // lets the session ask.
    view.password = {'1', '2', '3', '4'};
    Connect(options);
    ASSERT_TRUE(RunUntilSynchronised());
    EXPECT_EQ(view.passwordQuestions, 1);
    EXPECT_FALSE(ecu->Locked());
}

// A session that only reads replaces an out-of-range value in its working values and leaves it in the ECU; an
// open ECU is not locked to the installer code stored on this PC, and gets no clock.
TEST_F(SimulatedEcu, ReadOnlySessionSendsTheEcuNoWriteOrCommand) {
    sim::EcuOptions options;
    options.initialSections.recordA[5] = 200;  // switchRpm above its range
    // Build and Open are called apart because read-only mode and the installer code have to be in
    // place before the session first talks to the ECU.
    Build(options);
    session->SetReadOnly(true);
    session->SetInstallerCode({true, false, {'W', 'K', 'S', '1'}});
    Open();
    ASSERT_TRUE(RunUntilSynchronised());
    timers->RunFor(3000);
    // Received is checked here rather than WriteCodes because it also holds commands such as 0xF9,
    // which the slow-ECU test filters out of its writes.
    EXPECT_TRUE(ecu->Received().empty());
    EXPECT_FALSE(ecu->Password());
    // The byte counts steps of 20 rpm, so the ECU keeps its 4000 rpm while the working value
    // becomes 75, that is 1500 rpm.
    EXPECT_EQ(session->ecuImage().recordA.Get(RecordA::switchRpm), 200);
    EXPECT_EQ(session->workImage().recordA.Get(RecordA::switchRpm), 75) << "replaced in memory only";
}

TEST_F(SimulatedEcu, WrongPasswordIsAskedAgain) {
    sim::EcuOptions options;
    options.password = sim::EcuPassword{'1', '2', '3', '4'};
    view.password = {'9', '9', '9', '9'};
    Connect(options);
    // A fixed run replaces RunUntilSynchronised, since with the wrong answer no section is read:
    // the mask stays 0 while the question comes back.
    timers->RunFor(2000);
    EXPECT_GE(view.passwordQuestions, 2);
    EXPECT_EQ(session->sectionMask(), 0u);
    EXPECT_TRUE(ecu->Locked());
}

TEST_F(SimulatedEcu, SilenceLosesTheLinkAndItRecoversWithoutHandshake) {
    Connect();
    ASSERT_TRUE(RunUntilSynchronised());
    const int identityRequests = ecu->RequestCount(0x02);
    // The silence must outlast both waits below: 4800 ms plus at most 600 ms is 5400 ms, so the
    // loss is seen while the ECU is still quiet.
    ecu->SilenceFor(6000);
    timers->RunFor(4800);
    EXPECT_TRUE(session->flags().Test(LinkFlag::Connected)) << "4.8 s of silence is not a loss yet";
    ASSERT_TRUE(timers->RunUntil([&] { return !session->flags().Test(LinkFlag::Connected); }, 600));
    EXPECT_EQ(view.connectionTime, "");
    EXPECT_EQ(view.linkStatus, "   无连接");

    // This edit is made while the link is down. After recovery the working value must be the one
    // held before, so the edit is dropped and not sent late.
    const std::uint8_t held = session->ecuImage().recordA.Get(RecordA::switchRpm);
    session->workImage().recordA.Set(RecordA::switchRpm, static_cast<std::uint8_t>(held + 5));  // never written
    ASSERT_TRUE(RunUntilSynchronised());
    // An unchanged count of 0x02 requests shows that the session went back to reading sections
    // without asking for the identity again.
    EXPECT_EQ(ecu->RequestCount(0x02), identityRequests);
    EXPECT_EQ(session->workImage().recordA.Get(RecordA::switchRpm), held) << "values are taken from the ECU again";
}

TEST_F(SimulatedEcu, LevelSensorTypeChangeAdoptsTheEcusVoltages) {
    Connect();
    ASSERT_TRUE(RunUntilSynchronised());
    // Picks a type that differs from the present one, 2 in place of 5 and 5 in place of anything
    // else, so there is a change to write whatever the simulator starts with.
    const std::uint8_t otherType = session->workImage().recordA.Get(RecordA::levelSensorType) == 5 ? 2 : 5;
    session->workImage().recordA.Set(RecordA::levelSensorType, otherType);
    // The whole record is compared because a new type also brings voltages from the ECU into the
    // working values; the single 0x8D below shows that these are adopted and not written back.
    ASSERT_TRUE(timers->RunUntil([&] { return HeldBy(*ecu).recordA == session->workImage().recordA; }, 3000));
    EXPECT_EQ(WriteCodes(), (std::vector<std::uint8_t>{0x8D}));
    EXPECT_NE(std::find(view.events.begin(), view.events.end(), "ShowLevelVoltages"), view.events.end());
}

TEST_F(SimulatedEcu, ConfigDownloadWritesEveryDifferenceAndEndsWithTheMessage) {
    Connect();
    ASSERT_TRUE(RunUntilSynchronised());
    EcuSections file = session->workImage();
    file.recordA.Set(RecordA::switchRpm, 100);
    file.recordD.Set(RecordD::workPressure, 130);
    file.reducerTempTable.setPercent(3, -7);
    file.map.setTimeAxis(2, 3100);
    file.map.setTimeAxis(9, 15000);
    for (std::size_t column = 1; column <= 12; ++column) file.map.setCell(column, 6, 170);
    session->StartConfigDownload(file);
    // Both timers run faster during the download, 36 ms instead of 100 and 5 ms instead of 200;
    // the end of this test checks that the normal periods return.
    EXPECT_EQ(session->SenderPeriodMs(), 36);
    EXPECT_EQ(session->SupervisorPeriodMs(), 5);

    ASSERT_TRUE(timers->RunUntil([&] { return !view.downloadOutcomes.empty(); }, 10'000));
    EXPECT_EQ(view.downloadOutcomes, (std::vector<DownloadOutcome>{DownloadOutcome::Loaded}));
    EXPECT_EQ(HeldBy(*ecu), file);
    EXPECT_EQ(view.loadDialogCloses, 1);
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages.back().text, "配置文件载入成功!");
    EXPECT_EQ(session->SenderPeriodMs(), 100);
    EXPECT_EQ(session->SupervisorPeriodMs(), 200);
}

TEST_F(SimulatedEcu, FileIdenticalToTheEcuEndsTheDownloadAtOnce) {
    Connect();
    ASSERT_TRUE(RunUntilSynchronised());
    session->StartConfigDownload(session->workImage());
    ASSERT_TRUE(timers->RunUntil([&] { return !view.downloadOutcomes.empty(); }, 50));
    EXPECT_TRUE(WriteCodes().empty());
}

// A file that differs from the factory ECU in fields of every section.
EcuSections FileDifferingEverywhere(EcuSections file) {
    // Each value must differ from what the ECU holds at the start; one that happened to match
    // would need no write and break the count of 21 in the test that uses this file.
    file.recordA.Set(RecordA::switchTemperature, 50);
    file.recordA.Set(RecordA::switchRpm, 100);
    file.recordA.Set(RecordA::correctionOffset, -120);
    file.recordD.Set(RecordD::workPressure, 130);
    file.recordD.Set(RecordD::accelEnrichment, 9);
    file.reducerTempTable.setPercent(3, -7);
    file.gasTempTable.setPercent(5, 4);
    file.map.setTimeAxis(2, 3100);
    file.map.setTimeAxis(9, 15000);
    for (std::size_t column = 1; column <= 12; ++column) file.map.setCell(column, 6, 170);
    return file;
}

struct SlowEcuCase {
    // Becomes the last part of the test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::uint64_t replyDelayMs;
    bool split;  // replies in four pieces 40 ms apart
};

class SlowEcuDownload : public SimulatedEcu, public testing::WithParamInterface<SlowEcuCase> {};

TEST_P(SlowEcuDownload, LoadsCompletelyWithOneWritePerField) {
    sim::EcuOptions options;
    options.replyDelayMs = GetParam().replyDelayMs;
    options.splitReplies = GetParam().split;
    // Three gaps of 40 ms put the last piece 120 ms behind the first. That is longer than the 36
    // ms sender period of a download, so the sender comes round while a reply is still incomplete.
    options.splitPieces = 4;
    options.splitGapMs = 40;
    Connect(options);
    ASSERT_TRUE(RunUntilSynchronised(30'000));
    const EcuSections file = FileDifferingEverywhere(session->workImage());
    ASSERT_TRUE(session->StartConfigDownload(file));
    ASSERT_TRUE(timers->RunUntil([&] { return !view.downloadOutcomes.empty(); }, 120'000));
    EXPECT_EQ(view.downloadOutcomes, (std::vector<DownloadOutcome>{DownloadOutcome::Loaded}));
    EXPECT_EQ(view.messages.back().text, "配置文件载入成功!");
    EXPECT_EQ(HeldBy(*ecu), file);
    std::vector<sim::ReceivedCommand> writes;
    for (const auto& c : ecu->Received())
        if (c.code != 0xF9) writes.push_back(c);
    // Whole commands are compared, not codes alone, and each with the later ones, so a write sent
    // again because its reply was late is caught.
    for (std::size_t i = 0; i < writes.size(); ++i)
        for (std::size_t k = i + 1; k < writes.size(); ++k)
            EXPECT_FALSE(writes[i] == writes[k]) << "write 0x" << std::hex << int(writes[i].code) << " sent twice";
    // Three fields of record A, two of record D, a byte of each table, both time-axis halves, 12 map columns.
    EXPECT_EQ(writes.size(), 21u);
}

INSTANTIATE_TEST_SUITE_P(ReplyTimes, SlowEcuDownload,
                         testing::Values(SlowEcuCase{"Prompt", 0, false}, SlowEcuCase{"Late100ms", 100, false},
                                         SlowEcuCase{"Late260ms", 260, false}, SlowEcuCase{"Late500ms", 500, false},
                                         SlowEcuCase{"SlowPieces", 0, true}, SlowEcuCase{"LateSlowPieces", 260, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedEcu, DownloadOfAFieldTheEcuRefusesEndsNamingIt) {
    sim::EcuOptions options;
    // 0x86 is the write of recordA.switchRpm, the field that the closing message names.
    options.refusedWrites = {0x86};
    options.replyDelayMs = 260;
    Connect(options);
    ASSERT_TRUE(RunUntilSynchronised(20'000));
    const EcuSections before = session->workImage();
    EcuSections file = session->workImage();
    file.recordA.Set(RecordA::switchRpm, 100);
    // This second difference must stay unsent although its write is not refused: the write list at
    // the end holds nothing but 0x86.
    file.recordD.Set(RecordD::workPressure, 130);
    ASSERT_TRUE(session->StartConfigDownload(file));
    ASSERT_TRUE(timers->RunUntil([&] { return !view.downloadOutcomes.empty(); }, 10'000));
    EXPECT_EQ(view.downloadOutcomes, (std::vector<DownloadOutcome>{DownloadOutcome::FieldRefused}));
    EXPECT_EQ(view.refusedCode, 0x86);
    EXPECT_EQ(view.loadDialogCloses, 1);
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages.back().text, "控制器不接受参数 recordA.switchRpm，配置文件未能完全载入！");
    EXPECT_FALSE(session->flags().Test(LinkFlag::ConfigDownload));
    // Nothing more of the file is written: the ECU's values are read again and become the working values.
    ASSERT_TRUE(RunUntilSynchronised(20'000));
    timers->RunFor(3000);
    EXPECT_EQ(WriteCodes(), std::vector<std::uint8_t>(LinkSession::kDownloadRefusalSends, 0x86));
    EXPECT_EQ(session->workImage(), before);
    EXPECT_EQ(HeldBy(*ecu), before);
}

TEST_F(SimulatedEcu, LinkLostDuringADownloadEndsItWithAFailureNotASuccess) {
    Connect();
    ASSERT_TRUE(RunUntilSynchronised());
    EcuSections file = session->workImage();
    // Twelve cells keep the download busy past the 150 ms below: at a 36 ms sender period about
    // four ticks fit into that time.
    for (std::size_t column = 1; column <= 12; ++column) file.map.setCell(column, 1, 200);
    session->StartConfigDownload(file);
    timers->RunFor(150);  // a few writes went out
    ecu->SilenceFor(8000);
    ASSERT_TRUE(timers->RunUntil([&] { return !view.downloadOutcomes.empty(); }, 10'000));
    EXPECT_EQ(view.downloadOutcomes, (std::vector<DownloadOutcome>{DownloadOutcome::LinkLost}));
    EXPECT_EQ(view.loadDialogCloses, 1);
    EXPECT_EQ(view.messages.back().text, "与控制器的连接中断，配置文件未能完全载入！");
    // When the ECU answers again its values are read back; no success message ever follows.
    ASSERT_TRUE(RunUntilSynchronised(15'000));
    timers->RunFor(2000);
    for (const auto& m : view.messages) EXPECT_NE(m.text, "配置文件载入成功!");
    EXPECT_EQ(session->workImage(), HeldBy(*ecu));
}

TEST_F(SimulatedEcu, OutsideADownloadARefusedWriteIsRepeated) {
    sim::EcuOptions options;
    options.refusedWrites = {0x86};
    Connect(options);
    ASSERT_TRUE(RunUntilSynchronised());
    session->workImage().recordA.Set(RecordA::switchRpm, 100);
    timers->RunFor(4000);
    const auto writes = WriteCodes();
    // Eight repeats in 4 s is a loose lower bound. It sets normal editing apart from a download,
    // which gives up after a fixed number of sends.
    EXPECT_GE(std::count(writes.begin(), writes.end(), 0x86), 8);
}

}  // namespace
}  // namespace k42::test
