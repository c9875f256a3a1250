// Working values held without an ECU behind them: a file opened offline, and the edits kept across a lost
// link, until the fitter decides what the ECU that is read next gets of them.
#include "link/held_work.hpp"

#include "link_session_fixture.hpp"

namespace k42::test {
namespace {

// The rule compares three sets of values: those held when the link was lost, those the ECU has
// now, and the working values. Work equal to the held values means no edits; an ECU equal to them,
// with the same firmware, counts as the same ECU.
TEST(HeldWorkRule, OfferOnReconnectionTellsTheSameEcuFromAnother) {
    EcuSections lost;
    lost.recordA.Set(RecordA::switchTemperature, 35);
    EcuSections edited = lost;
    edited.recordA.Set(RecordA::switchTemperature, 40);
    EcuSections otherContents = lost;
    otherContents.map.bytes[100] = 7;
    const FirmwareVersion fw{3, 1, 'A'};
    const HeldWork lostLink{HeldWork::Origin::LostLink, fw, lost};
    // An offline file has no earlier ECU behind it, so its base stays empty and the rule does not
    // depend on it.
    const HeldWork offline{HeldWork::Origin::OfflineFile, fw, {}};
    struct Case {
        const char* what;
        HeldWork held;
        FirmwareVersion ecuFw;
        EcuSections ecu;
        EcuSections work;
        HeldWorkOffer offer;
    };
    // Missing edits decide before the ECU's identity does: with work equal to the held values the
    // ECU's are taken, even from a different ECU. An offline file is offered for sending even when
    // it equals the ECU, because the fitter opened it on purpose.
    const Case cases[] = {
        {"same ECU, no edits", lostLink, fw, lost, lost, HeldWorkOffer::TakeEcu},
        {"same ECU, edits", lostLink, fw, lost, edited, HeldWorkOffer::OfferSend},
        {"other firmware letter", lostLink, {3, 1, 'B'}, lost, edited, HeldWorkOffer::OfferSaveOnly},
        {"other contents", lostLink, fw, otherContents, edited, HeldWorkOffer::OfferSaveOnly},
        {"other ECU, no edits", lostLink, {2, 4, 'A'}, otherContents, lost, HeldWorkOffer::TakeEcu},
        {"offline file equal to the ECU", offline, fw, lost, lost, HeldWorkOffer::OfferSend},
        {"offline file", offline, {2, 4, 'A'}, lost, edited, HeldWorkOffer::OfferSend},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OfferOnReconnection(c.held, c.ecuFw, c.ecu, c.work), c.offer) << c.what;
}

// Keeping edits is switched on for every test here; the one that needs the other behaviour
// switches it off itself.
class HeldWorkSession : public LinkSessionTest {
  protected:
    HeldWorkSession() { session.KeepEditsAcrossLostLink(true); }
    void LoseLink() {
        // Nothing is answered during these ticks, so the session gives the ECU up; the assertion
        // proves that 26 are enough.
        for (int tick = 0; tick < 26; ++tick) session.SupervisorTick();
        ASSERT_FALSE(session.flags().Test(LinkFlag::Connected));
    }
    std::vector<std::uint8_t> WritesSince(std::size_t first) const {
        std::vector<std::uint8_t> codes;
        // Only codes from 0x81 to 0xDF count as writes. Section reads such as 0x11 lie below and
        // commands such as 0xF9 above, and both may be sent while an answer is awaited.
        for (std::uint8_t code : CodesSince(first))
            if (code >= 0x81 && code <= 0xDF) codes.push_back(code);
        return codes;
    }
    // Ticks as the window's timers give them, the ECU answering every read, for about two seconds.
    void RunConnected() {
        for (int i = 0; i < 20; ++i) {
            SenderTickAnswered();
            session.SupervisorTick();
        }
    }
};

TEST_F(HeldWorkSession, FileOpenedOfflineIsEditedAndNothingIsWrittenUntilTheFitterAnswers) {
    EcuSections file = ecu;
    file.recordA.Set(RecordA::switchTemperature, 45);
    file.recordA.Set(RecordA::switchRpm, 200);  // out of range: replaced as when read from an ECU
    ASSERT_TRUE(session.OpenOffline(file, {3, 1, 'A'}));
    EXPECT_TRUE(session.WorkSectionIn(0x11));
    EXPECT_TRUE(session.WorkSectionIn(0x2D));
    // The sections count as present for the pages although no ECU was read, so WorkSectionIn()
    // must not be taken as a sign of a synchronised link.
    EXPECT_FALSE(session.synchronised());
    EXPECT_EQ(session.workImage().recordA.Get(RecordA::switchTemperature), 45);
    EXPECT_EQ(session.workImage().recordA.Get(RecordA::switchRpm), 75);
    // workImage() gives access to the session's own values, so this changes them directly.
    session.workImage().map.bytes[60] = 99;  // an edit on a page

    const std::size_t first = line.writes.size();
    Handshake();
    ReadEverything();
    RunConnected();
    EXPECT_TRUE(WritesSince(first).empty()) << "nothing is written before the answer";
    ASSERT_EQ(view.heldWorkOffers, std::vector{HeldWorkOffer::OfferSend}) << "asked once";
    EXPECT_EQ(session.workImage().recordA.Get(RecordA::switchTemperature), 45);
    EXPECT_EQ(session.workImage().map.bytes[60], 99);
    // Reading filled only the ECU image: it has 35 while the working value is still 45. Had the
    // read overwritten both, the file and its edit would be lost before the question.
    EXPECT_EQ(session.ecuImage().recordA.Get(RecordA::switchTemperature), 35);

    // Sent: exactly the differing fields go out.
    ASSERT_TRUE(session.StartConfigDownload(session.workImage()));
    // Starting the download is the fitter's yes, and it ends the hold.
    EXPECT_FALSE(session.heldWork());
    const std::size_t sent = line.writes.size();
    // The download advances only with ticks and answers, so each round gives the supervisor one
    // tick and the sender two answered ones.
    for (int i = 0; i < 4; ++i) {
        session.SupervisorTick();
        SenderTickAnswered();
        SenderTickAnswered();
    }
    const std::vector<std::uint8_t> writes = WritesSince(sent);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), 0x85) << "record A byte 4, the change-over temperature";
}

TEST_F(HeldWorkSession, OfflineIsRefusedWhileAnEcuAnswers) {
    // The handshake alone is enough for the refusal; no section has been read yet.
    Handshake();
    EXPECT_FALSE(session.OpenOffline(ecu, {3, 1, 'A'}));
    EXPECT_FALSE(session.heldWork());
}

TEST_F(HeldWorkSession, EditsAcrossALostLinkAreKeptAndOfferedToTheSameEcu) {
    Handshake();
    ReadEverything();
    LoseLink();
    ASSERT_TRUE(session.heldWork());
    EXPECT_TRUE(session.WorkSectionIn(0x13)) << "the pages stay editable while the link is away";
    // Made while the link is down, this edit is what sets the working values apart from the held
    // ones and causes the question later.
    session.workImage().recordD.Set(RecordD::workPressure, 140);

    const std::size_t first = line.writes.size();
    ReadEverything();
    RunConnected();
    EXPECT_TRUE(WritesSince(first).empty());
    ASSERT_EQ(view.heldWorkOffers, std::vector{HeldWorkOffer::OfferSend});
    EXPECT_EQ(session.workImage().recordD.Get(RecordD::workPressure), 140);

    // No: the ECU's values are taken and nothing is written.
    ASSERT_TRUE(session.TakeEcuValues());
    // Taking the ECU's values overwrites the edit of 140, so nothing differs any more and the
    // ticks that follow find nothing to write.
    EXPECT_EQ(session.workImage(), session.ecuImage());
    RunConnected();
    EXPECT_TRUE(WritesSince(first).empty());
}

TEST_F(HeldWorkSession, UntouchedValuesOfALostLinkGiveWayWithoutAQuestion) {
    Handshake();
    ReadEverything();
    LoseLink();
    // The working values are still those of the lost link, so there is nothing of the fitter's to
    // lose, and the new value 100 simply replaces them.
    ecu.recordA.Set(RecordA::switchRpm, 100);  // another ECU on the line, or this one changed meanwhile
    ReadEverything();
    RunConnected();
    EXPECT_TRUE(view.heldWorkOffers.empty());
    // The hold ends by itself here, without a call to TakeEcuValues().
    EXPECT_FALSE(session.heldWork());
    EXPECT_EQ(session.workImage().recordA.Get(RecordA::switchRpm), 100);
}

TEST_F(HeldWorkSession, AnotherEcuIsOfferedTheEditsOnlyAsAFileAndGetsNoneOfThem) {
    Handshake();
    ReadEverything();
    LoseLink();
    session.workImage().recordA.Set(RecordA::switchTemperature, 40);
    // One differing map byte is enough to make this another ECU, so the edit of 40 may be saved
    // but is not offered for sending.
    ecu.map.bytes[100] = 7;
    const std::size_t first = line.writes.size();
    ReadEverything();
    RunConnected();
    ASSERT_EQ(view.heldWorkOffers, std::vector{HeldWorkOffer::OfferSaveOnly});
    ASSERT_TRUE(session.TakeEcuValues());
    RunConnected();
    // Counted from before the reconnection, so this covers the wait for the answer as well as the
    // time after it.
    EXPECT_TRUE(WritesSince(first).empty());
    EXPECT_EQ(session.workImage(), session.ecuImage());
}

TEST_F(HeldWorkSession, WithoutKeepingEditsALostLinkTakesTheEcuAgain) {
    session.KeepEditsAcrossLostLink(false);
    Handshake();
    ReadEverything();
    LoseLink();
    EXPECT_FALSE(session.heldWork());
    // Without held work the sections no longer count as present, and they have to be read from the
    // ECU again.
    EXPECT_FALSE(session.WorkSectionIn(0x11));
}

}  // namespace
}  // namespace k42::test
