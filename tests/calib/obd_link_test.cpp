/*
 * Runs the OBD link against a simulated adapter on a simulated port bus and checks what reaches
 * the view and the shared ObdData. The fitter and a failing adapter act from inside the link's own
 * calls: FitterClock in its pauses, RecordingObdView in its view callbacks. Both steer the link by
 * raising request flags in ObdData, and the view keeps a list of events so that a test can compare
 * their order. Some tests leave RunObdLink out and drive an ObdPort directly, after InitialiseObd
 * has filled in the protocol and the supported values.
 */
#include "calib/obd_link.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "calib/obd_recording.hpp"
#include "calib/trouble_codes.hpp"
#include "calib/vehicle_check_file.hpp"
#include "files/ui_texts.hpp"
#include "sim/obd_adapter_simulator.hpp"
#include "sim/simulated_port_bus.hpp"

namespace k42 {
namespace {

// A clock whose pauses advance it, and which leaves the smart-calibration dialog (as the fitter would) once
// a chosen time has passed.
class FitterClock final : public Clock {
  public:
    explicit FitterClock(ObdData& data) : data_(data) {}
    std::uint64_t TickMs() const override { return tickMs_; }
    LocalTime Now() const override { return {}; }
    // The tick moves only here, so long waits cost no real time, but a loop that waited without
    // pausing would never see the stop flag or the hook. The flag is raised before onTime runs, so
    // a hook acting at the leaving time already finds it set.
    void Sleep(int milliseconds) override {
        tickMs_ += static_cast<std::uint64_t>(milliseconds);
        if (smartRunning && tickMs_ >= leaveSmartAtMs) data_.smartStopRequested.store(true);
        if (onTime) onTime(tickMs_);
    }
    // What the fitter (or the adapter) does as time passes.
    std::function<void(std::uint64_t)> onTime;
    // Guards leaveSmartAtMs, whose initial 0 would otherwise count as passed at the first pause.
    // Nothing resets it when the dialog ends, so later pauses raise the stop flag again.
    bool smartRunning = false;
    std::uint64_t leaveSmartAtMs = 0;

  private:
    ObdData& data_;
    // Starts well above zero, which lets a stored time of 0 mean "not yet", as foundAtMs and
    // cancelAtMs do.
    std::uint64_t tickMs_ = 1'000'000;
};

// Plays the fitter at the windows. A callback that would wait for a click raises the matching flag
// in ObdData before it returns, so the link finds the answer at its next look. The public switches
// clearCodes, takeCheck and smartMs must be set before the run, because the callbacks read them
// while it is under way.
class RecordingObdView final : public ObdLinkView {
  public:
    RecordingObdView(ObdData& data, FitterClock& clock) : data_(data), clock_(clock) {
        messages.entries[kNoObdAdapter] = "no adapter";
        messages.entries[kNoObdAnswer] = "no answer";
    }
    void CloseSearchWaitDialog() override { calls.push_back("close wait"); }
    void RememberObdPort(const std::string& name) override {
        calls.push_back("remember " + name);
        // Taken when the adapter has been found; the cancelling test counts its delay from here.
        foundAtMs = clock_.TickMs();
    }
    void ShowError(std::size_t entry) override { calls.push_back("error " + messages[entry]); }
    void ShowErrorText(const std::string& text) override { calls.push_back("error " + text); }
    void ShowCodesNotice() override { calls.push_back("codes notice"); }
    void ShowFaultCodes(const std::string& text) override {
        calls.push_back("codes");
        codeTexts.push_back(text);
        // The list must be closed by somebody or the link would keep waiting on it. Without a
        // switch it is closed here; with clearCodes UpdateFaultCodes closes it, and with takeCheck
        // CheckTaken does. If both switches are set, clearing wins here.
        if (clearCodes)
            data_.clearCodesRequested.store(true);
        else if (!takeCheck)
            data_.codesDialogClosed.store(true);
    }
    void UpdateFaultCodes(const std::string& text) override {
        calls.push_back("codes updated");
        codeTexts.push_back(text);
        // The renewed list is the end of the clearing path, whether the clearing worked or not, so
        // the fitter leaves now.
        data_.codesDialogClosed.store(true);
    }
    void ShowDiagnostics(const VehicleCheck& diagnostics) override {
        calls.push_back("diagnostics");
        shownDiagnostics = diagnostics;
        // Asks for the check only once the diagnostics have arrived, which fixes the order
        // "codes", "diagnostics", "check taken".
        if (takeCheck) data_.checkRequested.store(true);
    }
    void AddEcuPart(VehicleCheck& check, const std::filesystem::path&) override {
        // A fixed part to look for later in the saved file; the call itself is not put in the
        // event list.
        check.ecuFirmware = "v3.1A";
    }
    void CheckTaken(const VehicleCheck& check, const std::string& path, const std::string& error) override {
        calls.push_back("check taken");
        takenCheck = check;
        checkPath = path;
        checkError = error;
        data_.codesDialogClosed.store(true);
    }
    void StartSmartCalibration() override {
        calls.push_back("smart");
        clock_.smartRunning = true;
        // Counted from the opening of the dialog, so the time spent on searching and initialising
        // does not shorten the polling.
        clock_.leaveSmartAtMs = clock_.TickMs() + smartMs;
    }
    void EndSmartCalibration() override {
        calls.push_back("smart end");
        smartEndedAtMs = clock_.TickMs();
    }

    MessageTexts messages;
    bool clearCodes = false;
    bool takeCheck = false;
    VehicleCheck shownDiagnostics;
    VehicleCheck takenCheck;
    std::string checkPath;
    std::string checkError;
    std::uint64_t smartMs = 5000;
    std::vector<std::string> calls;
    std::vector<std::string> codeTexts;
    std::uint64_t foundAtMs = 0;
    std::uint64_t smartEndedAtMs = 0;

  private:
    ObdData& data_;
    FitterClock& clock_;
};

class ObdLinkRun : public ::testing::Test {
  protected:
    // Puts a silent port and the adapter on the bus and runs one link to its end. The adapter is a
    // member so that hooks and checks can reach it during and after the run. Candidates may name
    // ports the bus does not have, which is how a missing port is tested.
    void Run(sim::ObdAdapterOptions options, std::vector<std::string> candidates = {"/dev/ttyUSB1"},
             ObdLinkPurpose purpose = ObdLinkPurpose::SmartCalibration) {
        adapter = std::make_unique<sim::ObdAdapterSimulator>(std::move(options));
        bus.AddSilentPort("/dev/ttyS0");
        bus.AddDevice("/dev/ttyUSB1", *adapter);
        // Raised as the caller's part before the link starts, so that a false value afterwards
        // shows that RunObdLink lowered it.
        data.obdBusy.store(true);
        RunObdLink({candidates, dir, purpose, "codes not read", "codes not cleared"}, bus, clock, data, view);
        endedAtMs = clock.TickMs();
    }

    ObdData data;
    // The order of these members matters: the clock refers to data, the bus to the clock, and the
    // view to both, so each must be declared after what it uses.
    FitterClock clock{data};
    sim::SimulatedPortBus bus{clock};
    std::unique_ptr<sim::ObdAdapterSimulator> adapter;
    RecordingObdView view{data, clock};
    std::uint64_t endedAtMs = 0;
    std::filesystem::path dir = std::filesystem::temp_directory_path();
};

// An idling, warm engine with fixed values, so that a test can demand exact numbers. 800 rpm
// travels as 800 * 4 = 3200 = 0x0C80.
sim::ObdAdapterOptions RunningVehicle() {
    sim::ObdAdapterOptions options;
    options.vehicle.fixedRpm = 800;
    options.vehicle.fixedTimeUs = 2600;
    options.vehicle.startCoolant = 90;
    return options;
}

TEST_F(ObdLinkRun, FindsTheAdapterInitialisesAndPollsUntilTheDialogIsLeft) {
    Run(RunningVehicle(), {"/dev/ttyS0", "/dev/ttyUSB1"});
    // The port is remembered before the wait dialog closes, and the silent first candidate leaves
    // no trace in the list. With no stored codes, neither the notice nor the code list appears.
    EXPECT_EQ(view.calls,
              (std::vector<std::string>{"remember /dev/ttyUSB1", "close wait", "smart", "smart end"}));
    const ObdValues values = data.Snapshot();
    EXPECT_EQ(values.pidMaskA, 0xFF);  // the six values and both bank 1 oxygen sensors
    EXPECT_EQ(values.pidMaskB, 0) << "an inline engine has no bank 2 to ask for";
    EXPECT_FALSE(RecordedObdFrom(values).shortTrim[1]);
    EXPECT_FALSE(RecordedObdFrom(values).longTrim[1]);
    // The layout InitialiseObd gives for narrow-band sensors listed by PID 13.
    EXPECT_EQ(values.o2Layout, 0x10);
    EXPECT_TRUE(values.canProtocol);
    EXPECT_EQ(values.engineRpm, 800);
    EXPECT_EQ(values.coolantTemp, 90);
    EXPECT_EQ(values.fuelStatus, 0x02);
    EXPECT_FALSE(data.obdBusy.load());
    // The clock raised this flag to leave the dialog. The link has to take it back and must not
    // pause afterwards, since the next pause would raise it again.
    EXPECT_FALSE(data.smartStopRequested.load());
    EXPECT_FALSE(bus.IsHeld("/dev/ttyUSB1"));
}

TEST_F(ObdLinkRun, AVEnginesBank2TrimsArePolledAndRecordedBesideBank1s) {
    sim::ObdAdapterOptions options = RunningVehicle();
    options.twoBanks = true;
    options.vehicle.onGas = true;
    options.vehicle.gasMixtureError = 12.0;  // the petrol ECU corrects a lean gas mixture
    Run(options);
    const ObdValues values = data.Snapshot();
    // Guards the comparisons below: with all trims at 0, bank 2 would equal bank 1 even if it had
    // never been polled.
    ASSERT_NE(values.shortTrim + values.longTrim, 0) << "the trims respond on gas";
    // Two bits, 0x04 and 0x08, for the two bank 2 trims. The bits 0x01 and 0x02 belong to bank 2's
    // oxygen sensors and stay clear, so the trims do not depend on those sensors being present.
    EXPECT_EQ(values.pidMaskB, 0x0C);
    EXPECT_EQ(values.shortTrim2, values.shortTrim) << "one mixture feeds both banks";
    EXPECT_EQ(values.longTrim2, values.longTrim);
    const RecordedObd recorded = RecordedObdFrom(values);
    EXPECT_EQ(recorded.shortTrim[0], static_cast<double>(values.shortTrim));
    EXPECT_EQ(recorded.longTrim[0], static_cast<double>(values.longTrim));
    EXPECT_EQ(recorded.shortTrim[1], static_cast<double>(values.shortTrim2));
    EXPECT_EQ(recorded.longTrim[1], static_cast<double>(values.longTrim2));
}

TEST_F(ObdLinkRun, NoAdapterEndsWithMessage31) {
    Run(RunningVehicle(), {"/dev/ttyS0", "/dev/missing"});
    // No "remember" appears, so a failed search leaves the stored port alone. The wait dialog is
    // closed before the error is shown.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"close wait", "error no adapter"}));
    EXPECT_FALSE(data.obdBusy.load());
}

TEST_F(ObdLinkRun, StoredCodesAreShownClearedAndReadAgain) {
    auto options = RunningVehicle();
    // Four codes make 2 + 4 * 2 = 10 bytes, more than the 7 a single CAN frame holds. The top two
    // bits of a code choose its letter: 0x0133 has 00 and reads P0133, 0xC100 has 11 and reads
    // U0100.
    options.storedCodes = {0x0133, 0x0301, 0x0420, 0xC100};  // a multi-line CAN reply
    options.pendingCodes = {0x0171};
    view.clearCodes = true;
    Run(options);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"remember /dev/ttyUSB1", "close wait", "codes notice",
                                                    "codes", "codes updated", "smart", "smart end"}));
    ASSERT_EQ(view.codeTexts.size(), 2u);
    EXPECT_EQ(view.codeTexts[0].substr(0, 9), "03 Mode\r\n");
    EXPECT_NE(view.codeTexts[0].find("P0133"), std::string::npos);
    EXPECT_NE(view.codeTexts[0].find("U0100"), std::string::npos);
    EXPECT_NE(view.codeTexts[0].find("07 Mode\r\nP0171"), std::string::npos);
    // The second text comes from a fresh reading after the clearing, not from emptying the first
    // list.
    EXPECT_EQ(view.codeTexts[1], "No Error");
    EXPECT_EQ(adapter->clears(), 1);
}

TEST_F(ObdLinkRun, IsoFramesAndAProtocolWithoutTheAutomaticMark) {
    auto options = RunningVehicle();
    options.can = false;
    // Off CAN a message carries three codes and no count byte, so the fourth code shows that a
    // second message is read and appended.
    options.storedCodes = {0x0133, 0x0301, 0x0420, 0x0300};
    Run(options);
    const ObdValues values = data.Snapshot();
    EXPECT_FALSE(values.canProtocol);
    ASSERT_EQ(values.storedCount, 4);
    EXPECT_EQ(values.storedCodes[3], 0x0300);
}

TEST_F(ObdLinkRun, CanProtocolSetByHandReadsCodesAsCan) {
    auto options = RunningVehicle();
    options.automaticMarker = false;  // ATDPN answers "6"
    // Wrongly read as a reply without a count byte, 43 03 01 33 01 71 03 00 would give 0x0301,
    // 0x3301 and 0x7103, so these codes show that "6" is taken for CAN.
    options.storedCodes = {0x0133, 0x0171, 0x0300};
    Run(options);
    const ObdValues values = data.Snapshot();
    EXPECT_TRUE(values.canProtocol);
    ASSERT_EQ(values.storedCount, 3);
    EXPECT_EQ(std::vector<std::uint16_t>(values.storedCodes.begin(), values.storedCodes.begin() + 3),
              (std::vector<std::uint16_t>{0x0133, 0x0171, 0x0300}));
}

// Every setting an adapter may come with, and a clone that does not take "ATH1": the codes and the engine
// speed read the same.
TEST_F(ObdLinkRun, EveryAdapterFormatGivesTheSameCodesAndSpeed) {
    const std::vector<std::uint16_t> stored = {0x0133, 0x0171, 0x0300, 0x0420};
    // Each bit of form switches one option, from 1 for echo to 32 for the second unit. Form 20 =
    // 16 + 4, for example, is CAN with headers, without echo or spaces.
    for (int form = 0; form < 64; ++form) {
        auto options = RunningVehicle();
        options.echo = form & 1;
        options.spaces = form & 2;
        options.headers = form & 4;
        options.fixedFormat = form & 8;
        options.can = form & 16;
        // Without headers two units cannot be told apart: the second unit joins only where they are shown.
        options.secondUnit = (form & 32) && (options.headers || !options.fixedFormat);
        // Such a form would only repeat one already run: form 40 = 32 + 8 loses its second unit
        // and equals form 8.
        if ((form & 32) && !options.secondUnit) continue;
        options.storedCodes = stored;
        options.pendingCodes = {0x0171};
        // Adapter and bus are new for each form, since the last step clears the codes and
        // initialising may change the adapter's settings. Only the clock is shared.
        auto adapterHere = std::make_unique<sim::ObdAdapterSimulator>(options);
        sim::SimulatedPortBus portBus{clock};
        portBus.AddDevice("/dev/ttyUSB1", *adapterHere);
        auto line = portBus.CreateLine();
        ASSERT_TRUE(line->Open("/dev/ttyUSB1"));
        ObdPort port(*line, clock);
        ObdValues values;
        const std::string what = "form " + std::to_string(form);
        // Has to come first: it finds out the protocol by which the codes are split and the masks
        // that decide which values are polled.
        ASSERT_TRUE(InitialiseObd(port, values)) << what;
        EXPECT_EQ(values.canProtocol, options.can) << what;
        ASSERT_TRUE(ReadTroubleCodes(port, values)) << what;
        EXPECT_EQ(std::vector<std::uint16_t>(values.storedCodes.begin(),
                                             values.storedCodes.begin() + values.storedCount),
                  stored)
            << what;
        EXPECT_EQ(values.pendingCount, 1) << what;
        // Polling after the code reading also shows that no part of a code reply is left over to
        // be taken for a value.
        PollObdValues(port, values);
        EXPECT_EQ(values.engineRpm, 800) << what;
        EXPECT_EQ(values.coolantTemp, 90) << what;
        EXPECT_TRUE(ClearTroubleCodes(port)) << what;
    }
}

TEST_F(ObdLinkRun, UnansweredReadingAndClearingAreToldNeverShownAsNoCodes) {
    auto options = RunningVehicle();
    options.storedCodes = {0x0133};
    // Probe, headers, "0100", "0113", "ATDPN", "03", "07": then the adapter falls silent before "04".
    options.silentAfter = 7;
    view.clearCodes = true;
    Run(options);
    ASSERT_EQ(view.codeTexts.size(), 2u);
    EXPECT_NE(view.codeTexts[0].find("P0133"), std::string::npos);
    // rfind from position 0 can match only at the start, so this asks whether the text begins with
    // the message. The failed clearing is told first and the failed second reading after it.
    EXPECT_EQ(view.codeTexts[1].rfind("codes not cleared", 0), 0u);
    EXPECT_EQ(view.codeTexts[1].find("No Error"), std::string::npos);
    EXPECT_NE(view.codeTexts[1].find("codes not read"), std::string::npos);
    EXPECT_EQ(adapter->clears(), 0);

    // Both runs write to the same view, so the first run's events would otherwise satisfy the
    // search below.
    view.calls.clear();
    view.codeTexts.clear();
    // Now "03" is still answered and "07" is not. Half a reading counts as a failed one and is
    // told as an error.
    options.silentAfter = 6;  // silent from "07" on
    Run(options);
    EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), "error codes not read"), view.calls.end());
}

TEST_F(ObdLinkRun, SlowAdapterStillAnswersEveryValue) {
    auto options = RunningVehicle();
    // Close to half a second for each reply, which must still end in a value and not in a wait
    // given up too early.
    options.replyDelayMs = 450;
    Run(options);
    EXPECT_EQ(data.Snapshot().engineRpm, 800);
    EXPECT_FALSE(data.Snapshot().Stale(clock.TickMs()));
}

// A K-line vehicle's 250 ms a request make a poll cycle last seconds: its values stay fresh from one cycle
// to the next, and an adapter that then dies is still flagged.
TEST_F(ObdLinkRun, StalenessFollowsTheAdaptersPace) {
    // From an instant adapter to one slower than a K-line vehicle. One fixed limit would either
    // flag the slow adapter between cycles or notice a dead fast one late.
    for (const int delayMs : {0, 250, 600}) {
        auto options = RunningVehicle();
        options.can = false;
        options.replyDelayMs = delayMs;
        sim::ObdAdapterSimulator slow(options);
        sim::SimulatedPortBus portBus{clock};
        portBus.AddDevice("/dev/ttyUSB1", slow);
        auto line = portBus.CreateLine();
        ASSERT_TRUE(line->Open("/dev/ttyUSB1"));
        ObdPort port(*line, clock);
        ObdValues values;
        ASSERT_TRUE(InitialiseObd(port, values));
        PollObdValues(port, values);
        for (int cycle = 0; cycle < 20; ++cycle) {
            // Keeps what a reader would still hold while the next cycle is being polled. The check
            // below then asks about the last millisecond before that cycle's final reply.
            const ObdValues before = values;
            clock.Sleep(200);
            PollObdValues(port, values);
            // The reader's worst moment: just before this cycle's answers were published.
            EXPECT_FALSE(before.Stale(values.lastReplyMs - 1)) << delayMs << " ms, cycle " << cycle;
        }
        slow.SetUnplugged(true);
        const std::uint64_t lastAnswer = values.lastReplyMs;
        // The limit follows the adapter's pace but has a ceiling, kStaleAtMostMs. One millisecond
        // past it the values must be stale at each of the delays. The failing polls themselves
        // also advance the clock, so the loop ends after few rounds.
        while (clock.TickMs() < lastAnswer + ObdValues::kStaleAtMostMs + 1) {
            PollObdValues(port, values);
            clock.Sleep(200);
        }
        EXPECT_TRUE(values.Stale(clock.TickMs())) << delayMs;
    }
}

TEST_F(ObdLinkRun, NoiseAndMissingPromptsNeverGiveWrongValues) {
    auto options = RunningVehicle();
    options.garbageEvery = 3;
    options.missingPromptEvery = 7;
    // Twelve times the usual 5 s, so that spoiled replies and missing prompts fall on many
    // different requests.
    view.smartMs = 60000;
    Run(options);
    const ObdValues values = data.Snapshot();
    // A value whose reply was spoiled reads 0 until its next poll; it is never another number.
    EXPECT_TRUE(values.engineRpm == 800 || values.engineRpm == 0);
    EXPECT_TRUE(values.coolantTemp == 90 || values.coolantTemp == 0);
    // Bad replies alone must not end the link; it lasts until the dialog is left.
    EXPECT_EQ(view.calls.back(), "smart end");
}

// The trouble codes alone: the list is shown even when the vehicle has none (no notice first), clearing
// works as in smart calibration, and leaving the list ends the link without smart calibration.
TEST_F(ObdLinkRun, TroubleCodesAloneListClearAndEndWithoutSmartCalibration) {
    // calls is the complete expected sequence, so an extra notice or a smart calibration would
    // fail the case as surely as a missing step.
    struct Case {
        std::vector<std::uint16_t> stored;
        bool clear;
        std::vector<std::string> calls;
        std::string firstList;
    };
    const std::vector<Case> cases = {
        {{}, false, {"remember /dev/ttyUSB1", "close wait", "codes", "diagnostics"}, "No Error"},
        {{0x0133},
         true,
         {"remember /dev/ttyUSB1", "close wait", "codes", "diagnostics", "codes updated"},
         "03 Mode\r\nP0133"},
    };
    // Each case has its own data, clock, view and bus, because the flags raised in one would steer
    // the next. In the first case the list is closed as soon as it is shown, yet the diagnostics
    // still follow; in the second the clearing waits until they have been shown.
    for (const Case& c : cases) {
        ObdData caseData;
        FitterClock caseClock(caseData);
        RecordingObdView caseView(caseData, caseClock);
        caseView.clearCodes = c.clear;
        sim::SimulatedPortBus caseBus(caseClock);
        auto options = RunningVehicle();
        options.storedCodes = c.stored;
        sim::ObdAdapterSimulator caseAdapter(options);
        caseBus.AddDevice("/dev/ttyUSB1", caseAdapter);
        caseData.obdBusy.store(true);
        RunObdLink({{"/dev/ttyUSB1"}, dir, ObdLinkPurpose::TroubleCodes, {}, {}}, caseBus, caseClock,
                   caseData, caseView);
        EXPECT_EQ(caseView.calls, c.calls);
        ASSERT_FALSE(caseView.codeTexts.empty());
        // Only the beginning is compared, since a list with codes goes on after the first of them.
        EXPECT_EQ(caseView.codeTexts[0].substr(0, c.firstList.size()), c.firstList);
        EXPECT_EQ(caseAdapter.clears(), c.clear ? 1 : 0);
        EXPECT_FALSE(caseData.obdBusy.load());
        EXPECT_FALSE(caseBus.IsHeld("/dev/ttyUSB1"));
    }
}

// The trouble codes alone also read the diagnostics for the window's tabs; "Check the car" takes a check with
// the ECU's part and keeps it in the working folder's checks.
TEST_F(ObdLinkRun, TroubleCodesShowDiagnosticsAndCheckTheCarKeepsACheck) {
    // The process number keeps test processes running at the same time out of each other's folder.
    // Removing it first clears what an ended process with the same number may have left.
    const auto folder =
        std::filesystem::temp_directory_path() / ("k42-link-check-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    // Run passes dir on to the link, so it has to be changed before the call.
    dir = folder;
    view.takeCheck = true;
    auto options = RunningVehicle();
    options.storedCodes = {0x0171};
    Run(options, {"/dev/ttyUSB1"}, ObdLinkPurpose::TroubleCodes);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"remember /dev/ttyUSB1", "close wait", "codes",
                                                    "diagnostics", "check taken"}));
    EXPECT_EQ(view.shownDiagnostics.vin.value, "VK42SMLTD00004242");
    EXPECT_TRUE(view.shownDiagnostics.readiness.read());
    ASSERT_EQ(view.shownDiagnostics.freezeFrames.value.size(), 1u);
    EXPECT_TRUE(view.checkError.empty()) << view.checkError;
    // Reads the file back, so the checks below are about what was written and not about the object
    // handed to the view. The firmware text found in it shows that AddEcuPart ran before the
    // saving.
    const ParsedVehicleCheck kept = ReadVehicleCheck(view.checkPath);
    ASSERT_TRUE(kept.check) << kept.error;
    EXPECT_EQ(kept.check->storedCodes.value, std::vector<std::uint16_t>{0x0171});
    EXPECT_EQ(kept.check->ecuFirmware, "v3.1A");
    EXPECT_EQ(std::filesystem::path(view.checkPath).parent_path(), folder / "ConfigData" / "Checks");
    EXPECT_FALSE(data.obdBusy.load());
    std::filesystem::remove_all(folder);
}

// An adapter that stops answering while smart calibration polls: leaving the dialog ends the command that
// waits for it at once, not after its wait (16.5 s per command, minutes per poll cycle).
TEST_F(ObdLinkRun, LeavingSmartCalibrationEndsTheWaitForASilentAdapterAtOnce) {
    view.smartMs = 10'000;
    // Pulls the adapter out halfway through the 10 s, so a command is already waiting in vain when
    // the dialog is left. The smartRunning test must come first: before the dialog opens
    // leaveSmartAtMs is 0, and subtracting 5'000 from it would wrap round.
    clock.onTime = [this](std::uint64_t now) {
        if (clock.smartRunning && now >= clock.leaveSmartAtMs - 5'000) adapter->SetUnplugged(true);
    };
    Run(RunningVehicle());
    EXPECT_EQ(view.calls.back(), "smart end");
    // The difference is unsigned, so an end before the leaving time would wrap to a huge number
    // and fail as well. The bound thus covers both too early and too late.
    EXPECT_LT(view.smartEndedAtMs - clock.leaveSmartAtMs, 500u);
    EXPECT_FALSE(data.obdBusy.load());
}

// A vehicle that never answers "0100" keeps the search waiting for up to 110 s; the search's Cancel ends it
// at once, without an error message, whether it comes in the adapter's pause or in the wait.
TEST_F(ObdLinkRun, CancellingTheSearchEndsItAtOnceWithoutAMessage) {
    // One second falls in the pause of at least 4 s before the first request, 30 s in the wait for
    // its answer.
    for (const std::uint64_t cancelAfterMs : {1'000u, 30'000u}) {
        ObdData caseData;
        FitterClock caseClock(caseData);
        RecordingObdView caseView(caseData, caseClock);
        sim::SimulatedPortBus caseBus(caseClock);
        sim::ObdAdapterSimulator caseAdapter(RunningVehicle());
        caseBus.AddDevice("/dev/ttyUSB1", caseAdapter);
        std::uint64_t cancelAtMs = 0;
        // Does nothing until the adapter has been found, then silences it at the next pause.
        // cancelAtMs keeps the time of the first request, so the delay measured below is not
        // shortened by later pauses.
        caseClock.onTime = [&](std::uint64_t now) {
            if (caseView.foundAtMs == 0) return;
            caseAdapter.SetUnplugged(true);
            if (cancelAtMs == 0 && now >= caseView.foundAtMs + cancelAfterMs) {
                cancelAtMs = now;
                caseData.searchCancelRequested.store(true);
            }
        };
        caseData.obdBusy.store(true);
        RunObdLink({{"/dev/ttyUSB1"}, dir, ObdLinkPurpose::SmartCalibration, {}, {}}, caseBus, caseClock,
                   caseData, caseView);
        EXPECT_EQ(caseView.calls, (std::vector<std::string>{"remember /dev/ttyUSB1", "close wait"}));
        // Without this, a link that had ended by itself before the cancelling would go unnoticed.
        ASSERT_NE(cancelAtMs, 0u);
        EXPECT_LT(caseClock.TickMs() - cancelAtMs, 500u) << cancelAfterMs;
        EXPECT_FALSE(caseData.obdBusy.load());
        EXPECT_FALSE(caseBus.IsHeld("/dev/ttyUSB1"));
    }
}

}  // namespace
}  // namespace k42
