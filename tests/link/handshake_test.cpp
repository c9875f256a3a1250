/*
 * Walks a link session through its opening handshake, feeding ECU replies by hand and checking the
 * bytes written, the link state and what the view was asked. Opening the port puts the state at 1,
 * and an accepted identity moves it to 2; the hardware reply 0x03 and the lock reply 0x07 then
 * lead to the first section read, 0x11. Replies count only in their own state, so tests must send
 * them in this order. A lock reply of 1 branches into unlocking, by the stored code or by a
 * dialog, and 0 lets the handshake go on.
 */
#include "link/link_session_fixture.hpp"

namespace k42::test {
namespace {

TEST_F(LinkSessionTest, PortOpen_SendsTheClockThenAsksForTheIdentity) {
    OpenPort();
    ASSERT_EQ(line.WrittenPayloads().size(), 1u);
    EXPECT_EQ(line.WrittenPayloads()[0], (Bytes{0xF9, 26, 12, 15, 9, 30}));
    EXPECT_EQ(session.linkState(), 1);
    // No identity arrives here, so the session stays in state 1 and sends the question 0x02 again
    // on each tick.
    session.SenderTick();
    session.SenderTick();
    EXPECT_EQ(line.WrittenCodes(), (Bytes{0xF9, 0x02, 0x02}));
}

TEST_F(LinkSessionTest, HandshakeAsksIdentityHardwareAndLockThenReadsSections) {
    Handshake();
    session.SenderTick();
    EXPECT_EQ(line.WrittenCodes(), (Bytes{0xF9, 0x02, 0x03, 0x07, 0x11}));
    EXPECT_EQ(view.versions, "控制器固件版本：v3.1A   硬件版本：v1.0");
    EXPECT_EQ(view.linkStatus, "   已连接");
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(LinkSessionTest, HandshakeRepliesOutsideTheirStateAreIgnored) {
    OpenPort();
    // Both replies come while the session still waits for the identity. Acting on them would skip
    // the version check, and the lock reply would open a password dialog.
    Reply(0x03, {9, 9});
    Reply(0x07, {1});
    EXPECT_EQ(session.linkState(), 1);
    EXPECT_EQ(session.hardware().major, 0);
    EXPECT_EQ(view.passwordQuestions, 0);
}

struct FirmwareCase {
    // Becomes part of the gtest test name, which takes only letters, digits and underscores, hence
    // V3_0 and not 3.0.
    const char* name;
    std::uint8_t major, minor;
    char letter;
    bool oldFirmware;
    std::size_t messages;
};

// LinkSessionTest already brings the gtest base class, so only the parameter interface is added;
// TestWithParam would bring a second one.
class FirmwareCheck : public LinkSessionTest, public testing::WithParamInterface<FirmwareCase> {};

TEST_P(FirmwareCheck, AcceptedVersionsContinueTheHandshake) {
    const FirmwareCase& c = GetParam();
    OpenPort();
    Identity(c.major, c.minor, c.letter);
    EXPECT_EQ(session.oldFirmware(), c.oldFirmware);
    EXPECT_EQ(view.messages.size(), c.messages);
    EXPECT_EQ(session.linkState(), 2);
    EXPECT_TRUE(session.port().portOpen());
}

// The cases sit on the borders: 2.3 with letter 6 is the last one flagged as old firmware, and
// letter 7 is not. For 2.2 and 1.9 oldFirmware() stays false; they are told apart by their two
// messages, and the handshake still continues once the update is declined.
INSTANTIATE_TEST_SUITE_P(Versions, FirmwareCheck,
                         testing::Values(FirmwareCase{"V3_0", 3, 0, 'A', false, 0},
                                         FirmwareCase{"V3_255", 3, 255, 'Z', false, 0},
                                         FirmwareCase{"V2_3_6", 2, 3, '6', true, 0},
                                         FirmwareCase{"V2_3_7", 2, 3, '7', false, 0},
                                         FirmwareCase{"V2_4", 2, 4, '0', false, 0},
                                         // too old: two messages, the update offer declined
                                         FirmwareCase{"V2_2", 2, 2, 'A', false, 2},
                                         FirmwareCase{"V1_9", 1, 9, 'A', false, 2}),
                         [](const testing::TestParamInfo<FirmwareCase>& info) { return info.param.name; });

TEST_F(LinkSessionTest, NewerFirmwareIsRefusedAndThePortClosed) {
    OpenPort();
    Identity(4, 0, 'A');
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "控制器需要新版本软件才能联接 - 4.xx \n         请联系供货商");
    EXPECT_EQ(view.messages[0].caption, "版本不匹配");
    EXPECT_FALSE(session.port().portOpen());
    EXPECT_TRUE(session.flags().Test(LinkFlag::SearchIdle));
    EXPECT_FALSE(session.flags().Test(LinkFlag::Connected));
    EXPECT_EQ(view.linkStatus, "   无连接");
}

TEST_F(LinkSessionTest, TooOldFirmware_UpdateAcceptedRunsTheUpdaterAndReconnects) {
    std::filesystem::create_directories(workingDirectory / "Firmware");
    // The file has to be on disk before the identity arrives, since its name is handed to the
    // updater.
    const auto firmware = workingDirectory / "Firmware" / "K42_3.1B.fwg";
    { std::ofstream(firmware) << "3.1B\n"; }
    view.yesNoAnswer = MessageAnswer::Yes;
    // Stands for a search that has just found the ECU, which is why one closing of the search
    // dialog is expected below.
    session.flags().Set(LinkFlag::SearchFound);
    OpenPort("/dev/ttyUSB3");
    Identity(2, 2, 'A');
    // Offer and updater run have finished inside Identity(), so the file can go now, ahead of the
    // assertion that could leave the test early.
    std::filesystem::remove(firmware);

    ASSERT_EQ(view.messages.size(), 3u);
    EXPECT_EQ(view.messages[0].text, "控制器版本过旧");
    EXPECT_EQ(view.messages[1].text, "控制器应该用 - 3.xx 版本的软件联接");
    EXPECT_EQ(view.messages[1].buttons, MessageButtons::YesNo);
    EXPECT_EQ(view.messages[2].caption, "软件升级");
    EXPECT_EQ(view.searchDialogCloses, 1);
    EXPECT_EQ(view.updaterRuns, (std::vector<std::string>{"/dev/ttyUSB3|K42_3.1B.fwg"}));
    EXPECT_FALSE(session.port().portOpen()) << "the updater owns the port while it runs";
    // The port is reopened by the next supervisor tick, under the name it had before, and the
    // handshake starts again from state 1.
    session.SupervisorTick();
    EXPECT_TRUE(session.port().portOpen());
    EXPECT_EQ(line.openedNames.back(), "/dev/ttyUSB3");
    EXPECT_EQ(session.linkState(), 1);
}

TEST_F(LinkSessionTest, LockedEcuWithoutStoredCode_AsksTheUserWhileTheLinkIsHeld) {
    view.password = {'1', '2', '3', '4'};
    // This runs inside the handling of the lock reply, so the ticks below re-enter the session.
    // State 255 holds the link meanwhile: the sender stays silent and the supervisor does not
    // count the silence as a lost ECU.
    view.onPassword = [&] {
        EXPECT_EQ(session.linkState(), 255);
        EXPECT_TRUE(session.flags().Test(LinkFlag::PasswordDialogOpen));
        // The ticks keep running while the dialog is open for minutes; the ECU is not given up.
        for (int i = 0; i < 600; ++i) {
            session.SenderTick();
            session.SupervisorTick();
        }
        EXPECT_TRUE(session.flags().Test(LinkFlag::Connected));
    };
    OpenPort();
    Identity(3, 1, 'A');
    Reply(0x03, {1, 0});
    // Taken before the lock reply, so the single extra write checked below covers all 600 ticks as
    // well as the unlock.
    const std::size_t before = line.writes.size();
    Reply(0x07, {1});
    EXPECT_EQ(view.passwordQuestions, 1);
    EXPECT_FALSE(session.flags().Test(LinkFlag::PasswordDialogOpen));
    EXPECT_EQ(session.linkState(), 6);
    ASSERT_EQ(line.writes.size(), before + 1) << "nothing but the unlock is sent while the dialog is open";
    EXPECT_EQ(line.WrittenPayloads().back(), (Bytes{0xF6, '1', '2', '3', '4'}));
}

TEST_F(LinkSessionTest, LockedEcuTakesTheStoredCodeWithoutADialog) {
    session.SetInstallerCode({true, false, {'W', 'K', 'S', '1'}});
    OpenPort();
    Identity(3, 1, 'A');
    Reply(0x03, {1, 0});
    Reply(0x07, {1});
    EXPECT_EQ(line.WrittenPayloads().back(), (Bytes{0xF6, 'W', 'K', 'S', '1'}));
    // The answer to the unlock comes as another lock reply; 0 means the code was accepted, and the
    // session goes on to state 16 without a dialog.
    Reply(0x07, {0});
    EXPECT_EQ(view.passwordQuestions, 0);
    EXPECT_EQ(session.linkState(), 16);
}

TEST_F(LinkSessionTest, LockedEcuRefusingTheStoredCode_AsksTheUserOnTheSecondLockedAnswer) {
    session.SetInstallerCode({true, false, {'W', 'K', 'S', '1'}});
    // The password is sent as four bytes, with the trailing zeros included.
    view.password = {'a', 'b', 0, 0};
    OpenPort();
    Identity(3, 1, 'A');
    Reply(0x03, {1, 0});
    Reply(0x07, {1});
    EXPECT_EQ(view.passwordQuestions, 0);
    Reply(0x07, {1});
    EXPECT_EQ(view.passwordQuestions, 1);
    EXPECT_EQ(line.WrittenPayloads().back(), (Bytes{0xF6, 'a', 'b', 0, 0}));
}

// A stored code the ECU refused is not sent again on that connection, in either mode: the fitter is asked.
// A new connection (its identity reply) offers it once more.
TEST_F(LinkSessionTest, RefusedStoredCodeIsOfferedOncePerConnectionInEitherMode) {
    for (const bool factoryMode : {false, true}) {
        SCOPED_TRACE(factoryMode ? "factory code" : "installer code");
        // The first two fields swap with the loop, so exactly one of the two modes is on in each
        // round.
        session.SetInstallerCode({!factoryMode, factoryMode, {'F', 'A', 'C', 'T'}});
        view.password = {'a', 'b', 0, 0};
        view.passwordQuestions = 0;
        const auto unlocks = [&](const Bytes& code) {
            const auto payloads = line.WrittenPayloads();
            return std::count(payloads.begin(), payloads.end(), code);
        };
        const Bytes stored{0xF6, 'F', 'A', 'C', 'T'};
        // The written payloads pile up over both rounds, so the counts are compared with this
        // starting value and not with zero.
        const auto before = unlocks(stored);
        OpenPort();
        Identity(3, 1, 'A');
        Reply(0x03, {1, 0});
        // Of five locked answers the first uses up the stored code, and the other four each ask
        // the user: 1 + 4.
        for (int locked = 0; locked < 5; ++locked) Reply(0x07, {1});
        EXPECT_EQ(unlocks(stored), before + 1);
        EXPECT_EQ(view.passwordQuestions, 4);
        EXPECT_EQ(line.WrittenPayloads().back(), (Bytes{0xF6, 'a', 'b', 0, 0}));
        // Opening again and identifying makes the stored code available once more, so the first
        // locked answer sends it instead of asking.
        OpenPort();
        Identity(3, 1, 'A');
        Reply(0x03, {1, 0});
        Reply(0x07, {1});
        EXPECT_EQ(unlocks(stored), before + 2) << "a new connection";
    }
}

// The unlock question comes once the search has ended with an ECU: the search's wait dialog goes first.
TEST_F(LinkSessionTest, PasswordQuestionClosesTheSearchWaitDialogFirst) {
    // The value -1 stays if the question is never asked, which a zero could not tell from a dialog
    // left open.
    int closesWhenAsked = -1;
    view.onPassword = [&] { closesWhenAsked = view.searchDialogCloses; };
    session.flags().Set(LinkFlag::SearchFound);
    OpenPort();
    Identity(3, 1, 'A');
    Reply(0x03, {1, 0});
    Reply(0x07, {1});
    EXPECT_EQ(closesWhenAsked, 1);
    EXPECT_FALSE(session.flags().Test(LinkFlag::SearchFound));
}

// Password dialogs nest; each kind's flag holds until the last dialog of that kind has closed.
TEST_F(LinkSessionTest, NestedPasswordDialogsKeepTheirFlagUntilTheLastCloses) {
    EXPECT_FALSE(session.passwordDialogOpen());
    {
        // The scope sets its flag when built and gives it up when destroyed. The inner scope of
        // the same kind closes first and must not clear the flag the outer one still needs.
        const LinkSession::PasswordDialogScope unlock(session, LinkFlag::PasswordDialogOpen);
        {
            const LinkSession::PasswordDialogScope manufacturer(session, LinkFlag::PasswordDialogOpen);
            const LinkSession::PasswordDialogScope factory(session, LinkFlag::FactoryDialogOpen);
        }
        EXPECT_TRUE(session.flags().Test(LinkFlag::PasswordDialogOpen));
        EXPECT_FALSE(session.flags().Test(LinkFlag::FactoryDialogOpen));
        EXPECT_TRUE(session.passwordDialogOpen());
    }
    EXPECT_FALSE(session.flags().Test(LinkFlag::PasswordDialogOpen));
    EXPECT_FALSE(session.passwordDialogOpen());
}

TEST_F(LinkSessionTest, OpenEcuReceivesTheStoredCodeOnceBeforeTheFirstSectionRead) {
    session.SetInstallerCode({true, false, {'W', 'K', 'S', '1'}});
    Handshake();
    session.SenderTick();
    const auto payloads = line.WrittenPayloads();
    ASSERT_GE(payloads.size(), 2u);
    // An open ECU gets the code through 0xF7, the command that sets its password, and not through
    // the unlock 0xF6. It has to precede the section read.
    EXPECT_EQ(payloads[payloads.size() - 2], (Bytes{0xF7, 'W', 'K', 'S', '1'}));
    EXPECT_EQ(payloads.back(), (Bytes{0x11}));
    EXPECT_EQ(std::count_if(payloads.begin(), payloads.end(), [](const Bytes& p) { return p[0] == 0xF7; }), 1);
}

// A session that only reads sends no clock and does not give an open ECU the installer code as its password.
TEST_F(LinkSessionTest, ReadOnlySessionSendsNoClockAndNoPassword) {
    session.SetReadOnly(true);
    session.SetInstallerCode({true, false, {'W', 'K', 'S', '1'}});
    Handshake();
    session.SenderTick();
    // Compared with the ordinary handshake, 0xF9 is gone from the front and no 0xF7 comes before
    // 0x11; the questions themselves stay.
    EXPECT_EQ(line.WrittenCodes(), (Bytes{0x02, 0x03, 0x07, 0x11}));
}

// Where the last search found the ECU's bootloader, silence after the port opened says that the firmware must
// be written again; an ECU that identifies itself there ends that.
TEST_F(LinkSessionTest, SilenceOnTheBootloadersPortAsksForTheFirmwareInPlaceOfTheNoEcuWarning) {
    session.NoteBootloaderPort("/dev/ttyUSB0");
    session.flags().Set(LinkFlag::SearchIdle);
    OpenPort();
    // Ten ticks without a reply are enough for the session to report the silence.
    for (int i = 0; i < 10; ++i) session.SupervisorTick();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.firmwareMissing, (std::vector<std::string>{"/dev/ttyUSB0"}));

    OpenPort("/dev/ttyUSB1");
    for (int i = 0; i < 10; ++i) session.SupervisorTick();
    ASSERT_EQ(view.messages.size(), 1u) << "another port: no ECU";
    EXPECT_EQ(view.messages[0].text, "没有可连接的燃气ECU！");

    OpenPort();
    // The noted port is forgotten as soon as an ECU identifies itself on it, so later silence
    // there is no longer taken for missing firmware.
    Identity(3, 1, 'A');
    EXPECT_TRUE(session.bootloaderPort().empty());
}

}  // namespace
}  // namespace k42::test
