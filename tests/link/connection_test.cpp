/*
 * Drives a link session step by step through opening, handshake, section reads, live data, writes,
 * loss and reopening, and checks the telegrams it sends and what it shows. No real time passes:
 * the tests call the supervisor and sender ticks themselves and feed in replies as if the ECU had
 * answered. A handshake followed by a full read leaves the session synchronised, with its working
 * values equal to the simulated ECU's. A later change to that ECU shows in the session only when
 * the section is answered again. The last tests interrupt or delay a configuration download.
 */
#include <optional>

#include "link/link_session_fixture.hpp"

namespace k42::test {
namespace {

TEST_F(LinkSessionTest, NoEcuWarningAboutOneSecondAfterTheOpenAndOnlyOnce) {
    OpenPort();
    // A supervisor tick counts as 200 ms, so four ticks are 0.8 s and still too early for the
    // warning.
    for (int tick = 1; tick <= 4; ++tick) session.SupervisorTick();
    EXPECT_TRUE(view.messages.empty());
    session.SupervisorTick();  // the fifth tick, one second after the open
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "没有可连接的燃气ECU！");
    EXPECT_EQ(view.messages[0].caption, "警告");
    EXPECT_EQ(view.messages[0].icon, MessageIcon::Exclamation);
    for (int tick = 0; tick < 30; ++tick) session.SupervisorTick();
    EXPECT_EQ(view.messages.size(), 1u);
}

// The warning has to count as given before the box is shown, not once it returns; otherwise the
// ten ticks inside the box would raise it again.
TEST_F(LinkSessionTest, NoEcuWarningRunningNestedDoesNotRepeat) {
    // The message box runs a nested loop in which the supervisor keeps ticking.
    view.onMessage = [&] {
        view.onMessage = nullptr;
        for (int tick = 0; tick < 10; ++tick) session.SupervisorTick();
    };
    OpenPort();
    for (int tick = 0; tick < 10; ++tick) session.SupervisorTick();
    EXPECT_EQ(view.messages.size(), 1u);
}

TEST_F(LinkSessionTest, FailedOpen_ClosesTheSearchDialogAndWarnsLater) {
    // With a failed open the search dialog closes at once and nothing is sent, but the warning
    // about the missing ECU still waits for the fifth tick.
    line.openSucceeds = false;
    OpenPort();
    EXPECT_EQ(view.searchDialogCloses, 1);
    EXPECT_TRUE(session.flags().Test(LinkFlag::SearchIdle));
    EXPECT_TRUE(line.writes.empty());
    for (int tick = 0; tick < 5; ++tick) session.SupervisorTick();
    EXPECT_EQ(view.messages.size(), 1u);
}

TEST_F(LinkSessionTest, ReadSequenceOrderAfterTheHandshake) {
    Handshake();
    // The line has recorded the handshake too, so the count taken here marks where the codes to be
    // checked begin.
    const std::size_t first = line.writes.size();
    ReadEverything();
    // Eighteen reads: four for the records and temperature tables, then fourteen map pieces, 0x20
    // to 0x2D.
    const Bytes expected = {0x11, 0x12, 0x13, 0x14, 0x20, 0x21, 0x22, 0x23, 0x24,
                            0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D};
    EXPECT_EQ(CodesSince(first), expected);
}

TEST_F(LinkSessionTest, SynchronisedSenderAlternatesLiveDataWithTheSectionCycle) {
    Handshake();
    ReadEverything();
    const std::size_t first = line.writes.size();
    for (int i = 0; i < 6; ++i) session.SenderTick();
    // Every other telegram asks for live data. The section cycle between them starts with 0x30 and
    // only then goes on with 0x11 and 0x12.
    EXPECT_EQ(CodesSince(first), (Bytes{0x10, 0x30, 0x10, 0x11, 0x10, 0x12}));
}

TEST_F(LinkSessionTest, SearchWaitDialogClosesOnlyWhenEverySectionIsRead) {
    session.flags().Set(LinkFlag::SearchFound);
    Handshake();
    // Seventeen of the eighteen sections, one short of a full read.
    for (int i = 0; i < 17; ++i) SenderTickAnswered();
    EXPECT_EQ(view.searchDialogCloses, 0);
    SenderTickAnswered();
    EXPECT_EQ(view.searchDialogCloses, 0) << "the tick that completes the read still only reads";
    session.SenderTick();
    EXPECT_EQ(view.searchDialogCloses, 1);
    EXPECT_FALSE(session.flags().Test(LinkFlag::SearchFound));
}

TEST_F(LinkSessionTest, FirstReceiptSeedsTheWorkingValuesAndRefreshesThePage) {
    ecu.recordA.Set(RecordA::switchRpm, 80);
    ecu.recordD.Set(RecordD::minGasRpm, 40);
    ecu.reducerTempTable.setPercent(0, -5);
    Handshake();
    ReadEverything();
    EXPECT_EQ(session.workImage(), ecu);
    EXPECT_EQ(session.ecuImage(), ecu);
    // Record A is the first section answered, so its refresh must be the first event; for record D
    // only its presence is checked.
    EXPECT_EQ(view.events.front(), "ShowRecordA");
    EXPECT_NE(std::find(view.events.begin(), view.events.end(), "ShowRecordD"), view.events.end());

    // Later replies refresh only the ECU's image.
    session.workImage().recordA.Set(RecordA::switchRpm, 90);
    ecu.recordA.Set(RecordA::switchRpm, 85);
    // The ECU now says 85 while the user has entered 90. If this reply also went into the working
    // values, the edit would be lost before it could be written.
    Reply(0x11, SectionPayload(0x11));
    EXPECT_EQ(session.ecuImage().recordA.Get(RecordA::switchRpm), 85);
    EXPECT_EQ(session.workImage().recordA.Get(RecordA::switchRpm), 90);
}

TEST_F(LinkSessionTest, RecordDIsTakenOnlyAfterRecordA) {
    Handshake();
    ecu.recordD.Set(RecordD::workPressure, 120);
    Reply(0x13, SectionPayload(0x13));
    // The reply that came too early is not counted: the bit for record D stays clear and the
    // working value stays 0, until the same reply arrives again after record A.
    EXPECT_EQ(session.sectionMask() & 0x20000u, 0u);
    EXPECT_EQ(session.workImage().recordD.Get(RecordD::workPressure), 0);
    Reply(0x11, SectionPayload(0x11));
    Reply(0x13, SectionPayload(0x13));
    EXPECT_EQ(session.workImage().recordD.Get(RecordD::workPressure), 120);
}

// The first receipt of a piece copies the ECU's whole map into the working values, not just that
// piece. Parts that have not been read yet are copied as zeros and get their values when their own
// piece arrives.
TEST_F(LinkSessionTest, FirstMapPieceCopiesTheWholeTable) {
    Handshake();
    ecu.map = DefaultMapTable();
    Reply(0x22, SectionPayload(0x22));  // column 1 before the axes
    EXPECT_EQ(session.workImage().map.cell(1, 1), 132);
    EXPECT_EQ(session.workImage().map.rpmAxis(0), 0) << "the axes are still zero in the ECU's image";
    Reply(0x20, SectionPayload(0x20));
    EXPECT_EQ(session.workImage().map.rpmAxis(0), 5);
    // The numbers are the reply codes in decimal: 34 is 0x22 and 32 is 0x20.
    EXPECT_EQ(view.events, (std::vector<std::string>{"RefreshMapPiece 34", "RefreshMapPiece 32"}));
}

TEST_F(LinkSessionTest, LaterFirstMapPieceOverwritesEditsOfEarlierPieces) {
    Handshake();
    Reply(0x20, SectionPayload(0x20));
    session.workImage().map.setRpmAxis(0, 9);
    Reply(0x21, SectionPayload(0x21));
    // Piece 0x21 arrives for the first time and copies the whole map again, so the 9 gives way to
    // the 0 in the ECU's image. An edit to the map lasts only once all its pieces have been
    // received.
    EXPECT_EQ(session.workImage().map.rpmAxis(0), 0);
}

TEST_F(LinkSessionTest, LinkLostAfterTwentyFiveSilentSupervisorTicks) {
    Handshake();
    ReadEverything();
    session.flags().Set(LinkFlag::SearchIdle);
    session.SupervisorTick();
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with "Time:".
    EXPECT_EQ(view.connectionTime.rfind("Time:", 0), 0u);
    // Together with the tick above this makes 24, one short of the limit.
    for (int tick = 1; tick < 24; ++tick) session.SupervisorTick();  // 4.8 s
    EXPECT_TRUE(session.flags().Test(LinkFlag::Connected));
    EXPECT_TRUE(session.synchronised());
    session.SupervisorTick();
    session.SupervisorTick();  // 5 s
    EXPECT_FALSE(session.flags().Test(LinkFlag::Connected));
    EXPECT_EQ(session.sectionMask(), 0u);
    EXPECT_EQ(view.connectionTime, "");
    EXPECT_EQ(view.linkStatus, "   无连接");
}

TEST_F(LinkSessionTest, RecoveryAfterLossReadsSectionsAgainWithoutHandshake) {
    Handshake();
    ReadEverything();
    for (int tick = 0; tick < 26; ++tick) session.SupervisorTick();
    ASSERT_FALSE(session.flags().Test(LinkFlag::Connected));

    ecu.recordA.Set(RecordA::switchRpm, 100);
    const std::size_t first = line.writes.size();
    // The loss has cleared the section mask, so the ordinary read sequence starts over by itself,
    // and the ECU's answers bring the connection back.
    ReadEverything();
    for (std::uint8_t code : CodesSince(first)) {
        // These two codes would mean that the handshake was being repeated.
        EXPECT_NE(code, 0x02);
        EXPECT_NE(code, 0x07);
    }
    EXPECT_TRUE(session.flags().Test(LinkFlag::Connected));
    EXPECT_EQ(session.workImage().recordA.Get(RecordA::switchRpm), 100) << "the ECU's values are taken again";
}

TEST_F(LinkSessionTest, AWriteGoesOutAndIsReadBackBeforeTheNextField) {
    Handshake();
    ReadEverything();
    session.workImage().recordA.Set(RecordA::switchTemperature, 40);
    // Both fields lie in record A, so the second write has to wait until the read-back has
    // confirmed the first.
    session.workImage().recordA.Set(RecordA::correctionRatio, 120);
    const std::size_t first = line.writes.size();
    session.SupervisorTick();  // record A was read once: it is read again before anything is written into it
    EXPECT_FALSE(session.flags().Test(LinkFlag::WritePending));
    SenderTickAnswered();  // live data
    SenderTickAnswered();  // the confirming read of record A
    session.SupervisorTick();
    EXPECT_EQ(session.pendingWrite().bytes()[0], 0x85);
    SenderTickAnswered();  // live data
    SenderTickAnswered();  // the write
    session.SupervisorTick();  // the comparator waits for the read-back
    SenderTickAnswered();      // live data
    // Set just before the read-back is answered. With the old temperature in that reply the field
    // would still differ, and 0x85 would be queued again ahead of 0x89.
    ecu.recordA.Set(RecordA::switchTemperature, 40);
    SenderTickAnswered();  // read-back of record A
    session.SupervisorTick();
    SenderTickAnswered();
    SenderTickAnswered();
    // Without the live data in every other place, the order is the confirming read, the first
    // write, its read-back and then the second write.
    EXPECT_EQ(CodesSince(first), (Bytes{0x10, 0x11, 0x10, 0x85, 0x10, 0x11, 0x10, 0x89}));
    EXPECT_EQ(line.WrittenPayloads()[first + 3], (Bytes{0x85, 40}));
}

// A corruption the check byte misses (two bit errors that cancel out) must never reach the ECU through the
// comparator: until a second reading agrees with the first, the values nobody changed follow the ECU.
TEST_F(LinkSessionTest, MisreadFirstReadingIsNeverWrittenBack) {
    ecu.recordA.Set(RecordA::switchRpm, 80);
    ecu.map.setCell(3, 2, 120);
    Handshake();
    EcuSections misread = ecu;
    misread.recordA.Set(RecordA::switchRpm, 81);
    misread.map.setCell(3, 2, 119);
    // After the swap the full read is answered from the misread values, 81 and 119. The swap back
    // lets later reads bring the true 80 and 120.
    std::swap(ecu, misread);
    ReadEverything();
    std::swap(ecu, misread);
    session.workImage().recordA.Set(RecordA::switchTemperature, 33);  // the fitter's edit meanwhile
    // About half of these hundred sender ticks ask for live data, which leaves enough of the
    // others to read each of the eighteen sections a second time.
    for (int i = 0; i < 100; ++i) {
        if (i % 2 == 0) session.SupervisorTick();
        SenderTickAnswered();
        // Plays the ECU taking the fitter's write, so that later readings of record A carry the
        // 33.
        if (line.WrittenPayloads().back() == Bytes{0x85, 33}) ecu.recordA.Set(RecordA::switchTemperature, 33);
    }
    EXPECT_EQ(session.confirmedMask(), kSectionMaskComplete);
    EXPECT_EQ(session.workImage().recordA.Get(RecordA::switchRpm), 80);
    EXPECT_EQ(session.workImage().map.cell(3, 2), 120);
    // The second reading corrects only values nobody has changed, so the edit stays.
    EXPECT_EQ(session.workImage().recordA.Get(RecordA::switchTemperature), 33);
    for (const auto& payload : line.WrittenPayloads()) {
        // Had the working value stayed at 81, its difference from the 80 of the second reading
        // would have gone out as this write. Code 0xA5 is the same case for map column 3.
        EXPECT_NE(payload, (Bytes{0x86, 81}));
        EXPECT_NE(payload[0], 0xA5) << "no map column is written";
    }
    EXPECT_NE(std::find(line.WrittenPayloads().begin(), line.WrittenPayloads().end(), Bytes{0x85, 33}),
              line.WrittenPayloads().end());
}

// The length of the record tells which features the ECU has. The length byte is four more than the
// payload: 16 bytes give 20, and 19 give 23. With 19 bytes the record reaches byte 18 and
// acceleration and asynchronous settings become available; with 22 it reaches byte 21 and fuel
// assist does too.
TEST_F(LinkSessionTest, RecordDFeaturesFollowTheFrameLength) {
    Handshake();
    Reply(0x13, Bytes(16, 0));  // length byte 20
    EXPECT_FALSE(view.accelAndAsyncAvailable);
    EXPECT_FALSE(view.fuelAssistAvailable);
    Reply(0x13, Bytes(19, 0));  // length byte 23
    EXPECT_TRUE(view.accelAndAsyncAvailable);
    EXPECT_FALSE(view.fuelAssistAvailable);
    Reply(0x13, Bytes(22, 0));
    EXPECT_TRUE(view.fuelAssistAvailable);
}

TEST_F(LinkSessionTest, RecordAReportsTheMapTableStateOnEveryReply) {
    Handshake();
    ecu.recordA.Set(RecordA::mapTableEnabled, 1);
    Reply(0x11, SectionPayload(0x11));
    EXPECT_TRUE(view.mapTableEnabled);
    // The working values are seeded by the first reply only, but this state follows each reply, so
    // the second one must switch it off again.
    ecu.recordA.Set(RecordA::mapTableEnabled, 0);
    Reply(0x11, SectionPayload(0x11));
    EXPECT_FALSE(view.mapTableEnabled);
}

TEST_F(LinkSessionTest, LiveDataWithoutGasSensorAndIdleInjectors) {
    OpenPort();
    Bytes live(24, 0);
    // The value 0x80 in byte 19 says that there is no gas sensor, while 25 further down counts as
    // a reading. With all the other bytes zero the injectors are idle and the view is told to
    // reset them.
    live[19] = 0x80;
    Reply(0x10, live);
    EXPECT_FALSE(session.flags().Test(LinkFlag::GasSensorPresent));
    EXPECT_FALSE(view.gasSensorPresent);
    EXPECT_EQ(view.injectorResets, 1);
    live[19] = 25;
    // A value other than zero here means the injectors are working, so the reset count stays at 1.
    live[8] = 1;
    Reply(0x10, live);
    EXPECT_TRUE(session.flags().Test(LinkFlag::GasSensorPresent));
    EXPECT_EQ(view.injectorResets, 1);
}

TEST_F(LinkSessionTest, GasModeRecentHoldsForTenUpdatesAfterTheBitGoes) {
    Handshake();
    ReadEverything();
    Bytes live(24, 0);
    // Bit 0x20 of byte 23 reports gas mode.
    live[23] = 0x20;
    Reply(0x10, live);
    session.SupervisorTick();
    EXPECT_TRUE(session.gasModeRecent());
    live[23] = 0;
    Reply(0x10, live);
    // Ten supervisor ticks, two seconds, still count as recent; the eleventh ends it.
    for (int i = 0; i < 10; ++i) {
        session.SupervisorTick();
        EXPECT_TRUE(session.gasModeRecent()) << i;
    }
    session.SupervisorTick();
    EXPECT_FALSE(session.gasModeRecent());
}

TEST_F(LinkSessionTest, ReplyThirtyAndAcknowledgementsChangeNothing) {
    Handshake();
    ReadEverything();
    const EcuSections before = session.ecuImage();
    // The filler 0x77 would show up in the comparison below if any of this payload reached the
    // ECU's image.
    Reply(0x30, Bytes(6, 0x77));
    Reply(0x85, {});
    Reply(0x55, Bytes(5, 1));
    EXPECT_EQ(session.ecuImage(), before);
    EXPECT_TRUE(session.synchronised());
}

// The first three values are the payload of a 0x40 reply; the others are what the view must show
// and whether the calibration counts as ended.
struct CalibrationCase {
    std::uint8_t stage, result, grade;
    const char* key;
    int progress;
    bool finished;
};

class CalibrationStatus : public LinkSessionTest, public testing::WithParamInterface<CalibrationCase> {};

TEST_P(CalibrationStatus, StatusTextAndProgress) {
    const CalibrationCase& c = GetParam();
    OpenPort();
    session.SetCalibRunning(true);
    Reply(0x40, {c.stage, c.result, c.grade});
    EXPECT_EQ(view.calibrationKey, c.key);
    EXPECT_EQ(view.calibrationProgress, c.progress);
    EXPECT_EQ(session.calibRunning(), !c.finished);
    // The Start button is enabled again exactly once, and only by a frame that ends the
    // calibration.
    EXPECT_EQ(view.calibrationStartEnables, c.finished ? 1 : 0);
}

// With result 0 the calibration is still running, and the stage picks the text and the progress;
// stages 4 to 6 share text 1104 and differ only in progress, 7 to 9. Any other result here ends
// it, whatever the stage says: stage 7 with result 1 is finished. For result 1 the grade picks the
// text, so 3 gives 1109 and 6 gives 1110. Result 9 falls back to text 1100 with progress 0.
INSTANTIATE_TEST_SUITE_P(
    Stages, CalibrationStatus,
    testing::Values(CalibrationCase{1, 0, 0, "1101", 1, false}, CalibrationCase{2, 0, 0, "1102", 2, false},
                    CalibrationCase{3, 0, 0, "1103", 5, false}, CalibrationCase{4, 0, 0, "1104", 7, false},
                    CalibrationCase{5, 0, 0, "1104", 8, false}, CalibrationCase{6, 0, 0, "1104", 9, false},
                    CalibrationCase{0, 1, 3, "1109", 10, true}, CalibrationCase{7, 1, 6, "1110", 10, true},
                    CalibrationCase{0, 1, 9, "1113", 10, true}, CalibrationCase{0, 1, 200, "1111", 10, true},
                    CalibrationCase{0, 2, 0, "1105", 10, true}, CalibrationCase{0, 5, 0, "1108", 10, true},
                    CalibrationCase{0, 9, 0, "1100", 0, true}));

TEST_F(LinkSessionTest, SuccessfulCalibrationReadsEverySectionAgain) {
    Handshake();
    ReadEverything();
    session.SetCalibRunning(true);
    session.SenderTick();
    session.SenderTick();
    EXPECT_EQ(line.WrittenCodes().back(), 0x40) << "live data and calibration status alternate";
    // Result 1 ends the calibration successfully. The parameters read before it no longer count,
    // so the whole section mask is cleared.
    Reply(0x40, {0, 1, 5});
    EXPECT_EQ(session.sectionMask(), 0u);
    session.SenderTick();
    const std::uint8_t next = line.WrittenCodes().back();
    EXPECT_TRUE(next >= 0x11 && next <= 0x30) << "sections are read again, no live data: " << int(next);
}

}  // namespace
TEST_F(LinkSessionTest, PortWithoutRightsIsNamedWithWhatToDo) {
    line.openSucceeds = false;
    line.accessDenied = true;
    const std::string expected =
        "没有打开串口 /dev/ttyUSB3 的权限：请将当前用户加入 dialout 组（sudo usermod -aG dialout 用户名），重新登录后再试。";
    // This flag decides whether a refused port also raises a message box or is named in the status
    // bar alone.
    session.flags().Set(LinkFlag::ManualPort);
    OpenPort("/dev/ttyUSB3");
    EXPECT_EQ(view.linkStatus, expected);
    ASSERT_EQ(view.messages.size(), 1u) << "a port chosen by hand also gets a message";
    EXPECT_EQ(view.messages[0].text, expected);
    // The supervisor sets the status text as well, and must not replace the reason with the plain
    // text for no connection.
    session.SupervisorTick();
    EXPECT_EQ(view.linkStatus, expected) << "the status bar keeps saying why";

    session.flags().Clear(LinkFlag::ManualPort);
    OpenPort("/dev/ttyUSB3");
    EXPECT_EQ(view.messages.size(), 1u) << "no message for a port the program chose";
    line.accessDenied = false;
    OpenPort("/dev/ttyUSB3");
    // A successful open drops the stored reason, so the ordinary text is back although no ECU has
    // answered yet.
    session.SupervisorTick();
    EXPECT_EQ(view.linkStatus, "   无连接");
}

TEST_F(LinkSessionTest, DeviceThatWentAwayIsOpenedAgainUnderTheSameName) {
    Handshake();
    ReadEverything();
    line.open = false;  // the line closed itself on the hang-up
    // One tick more than kAliveTicks, so the silence is certain to count as a lost link.
    for (int i = 0; i <= LinkSession::kAliveTicks; ++i) session.SupervisorTick();
    EXPECT_FALSE(session.flags().Test(LinkFlag::Connected));
    line.openSucceeds = false;  // not back yet
    for (int i = 0; i < 2 * LinkSession::kReopenTicks; ++i) session.SupervisorTick();
    // The first open made by the handshake, plus two attempts in twice kReopenTicks ticks.
    EXPECT_EQ(line.openedNames.size(), 3u) << "one attempt a second";
    EXPECT_TRUE(view.messages.empty()) << "quietly";

    line.openSucceeds = true;
    const std::size_t first = line.writes.size();
    for (int i = 0; i < LinkSession::kReopenTicks; ++i) session.SupervisorTick();
    EXPECT_EQ(line.openedNames.back(), "/dev/ttyUSB0");
    // Only the identification goes out. This differs from a link that merely fell silent, which
    // goes straight back to reading sections.
    EXPECT_EQ(CodesSince(first), (Bytes{0xF9}));
    EXPECT_EQ(session.linkState(), link_state::kIdentify) << "a device that comes back is identified again";
    EXPECT_EQ(session.sectionMask(), 0u);
}

}  // namespace k42::test

namespace k42::test {
namespace {

// Whatever reads every section again during a download ends it as failed, naming why, and nothing more of
// the file is written.
struct RereadCase {
    const char* name;
    std::optional<RereadCause> cause;  // none: a calibration status frame with a result arrives
    DownloadOutcome outcome;
    const char* message;
};

class DownloadReread : public LinkSessionTest, public testing::WithParamInterface<RereadCase> {};

TEST_P(DownloadReread, EndsTheDownloadAsFailedAndTakesTheEcusValues) {
    Handshake();
    ReadEverything();
    EcuSections file = session.workImage();
    // One changed cell in each of the twelve columns needs twelve writes, so the download cannot
    // be complete when the reread cuts in.
    for (std::size_t column = 1; column <= 12; ++column) file.map.setCell(column, 4, 180);
    ASSERT_TRUE(session.StartConfigDownload(file));
    session.SupervisorTick();  // the first map column is queued
    // A write is waiting but has not been sent. It belongs to the file too, so the reread has to
    // discard it along with the rest.
    ASSERT_TRUE(session.flags().Test(LinkFlag::WritePending));

    if (GetParam().cause)
        session.ClearSectionMask(*GetParam().cause);
    else
        Reply(0x40, {0, 1, 5});
    EXPECT_EQ(view.downloadOutcomes, (std::vector<DownloadOutcome>{GetParam().outcome}));
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages.back().text, GetParam().message);
    EXPECT_EQ(view.loadDialogCloses, 1);
    EXPECT_FALSE(session.flags().Test(LinkFlag::ConfigDownload));

    const std::size_t first = line.writes.size();
    ReadEverything();
    // Forty more rounds after the full read give the comparator time to send anything left over
    // from the file. Section writes have codes from 0x80 up and reads lie below, so one comparison
    // tells them apart.
    for (int tick = 0; tick < 40; ++tick) {
        session.SupervisorTick();
        SenderTickAnswered();
    }
    for (std::uint8_t code : CodesSince(first)) EXPECT_LT(code, 0x80) << "a write of the file went out";
    // The working values come from the ECU again, so the cells set to 180 are gone.
    EXPECT_EQ(session.workImage(), session.ecuImage());
    // Once the images agree again, a download state left behind would look like a finished one and
    // announce success.
    for (const auto& m : view.messages) EXPECT_NE(m.text, "配置文件载入成功!");
}

// Each cause has its own outcome and text, so the user learns why the file was not loaded
// completely. Changing the port by hand is reported as a lost link.
INSTANTIATE_TEST_SUITE_P(
    Causes, DownloadReread,
    testing::Values(
        RereadCase{"CalibrationResult", std::nullopt, DownloadOutcome::CalibrationFinished,
                   "自动标定完成后已重新读取控制器参数，配置文件未能完全载入！"},
        RereadCase{"LanguageChange", RereadCause::LanguageChange, DownloadOutcome::LanguageChanged,
                   "切换语言后已重新读取控制器参数，配置文件未能完全载入！"},
        RereadCase{"FactoryReset", RereadCause::FactoryReset, DownloadOutcome::FactoryReset,
                   "控制器已恢复出厂设定，配置文件未能完全载入！"},
        RereadCase{"PortChosenByHand", RereadCause::ConnectionChange, DownloadOutcome::LinkLost,
                   "与控制器的连接中断，配置文件未能完全载入！"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkSessionTest, OpeningAFileWhileACalibrationRunsIsRefused) {
    Handshake();
    ReadEverything();
    session.SetCalibRunning(true);
    EcuSections file = session.workImage();
    file.recordA.Set(RecordA::switchRpm, 100);
    EXPECT_FALSE(session.StartConfigDownload(file));
    EXPECT_FALSE(session.flags().Test(LinkFlag::ConfigDownload));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "自动标定正在进行，请先完成或停止标定，再载入配置文件！");
    // The value read from the ECU still stands, so nothing of the refused file has reached the
    // working values.
    EXPECT_EQ(session.workImage().recordA.Get(RecordA::switchRpm), 75);
}

TEST_F(LinkSessionTest, AReadBackAnsweredLateIsWaitedForAndTheWriteNotRepeated) {
    Handshake();
    ReadEverything();
    EcuSections file = session.workImage();
    file.recordA.Set(RecordA::switchRpm, 100);
    ASSERT_TRUE(session.StartConfigDownload(file));
    session.SupervisorTick();
    const std::size_t first = line.writes.size();
    session.SenderTick();  // the write
    session.SenderTick();  // its read-back, not answered yet
    // Four seconds without a reply, which stays below the 25 ticks that count as a lost link, so
    // only the wait for the read-back is tested.
    for (int tick = 0; tick < 20; ++tick) session.SupervisorTick();
    clock.Advance(500);
    session.SenderTick();  // nothing more goes out while the read-back is owed
    EXPECT_EQ(CodesSince(first), (Bytes{0x86, 0x11}));
    ecu.recordA.Set(RecordA::switchRpm, 100);
    // The acknowledgement changes nothing by itself. It is the read-back carrying 100 that makes
    // the images agree, and the next supervisor tick then reports the file as loaded.
    Reply(0x86, {});
    Reply(0x11, SectionPayload(0x11));
    session.SupervisorTick();
    EXPECT_EQ(view.downloadOutcomes, (std::vector<DownloadOutcome>{DownloadOutcome::Loaded}));
}

}  // namespace
}  // namespace k42::test
