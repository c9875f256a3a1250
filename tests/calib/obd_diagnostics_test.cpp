/*
 * Checks how a car's VIN, monitor readiness, freeze frame and permanent codes are read over OBD.
 * The upper tests run the readers against a simulated adapter and compare the results with what
 * the simulator was set up to hold. The lower tests feed answer text or bytes straight to the
 * decoders, which covers layouts and refusals written by hand. Readers return an outcome beside
 * the value, so a car without the data is told apart from a silent adapter. Time comes from a
 * manual clock, so a test can step past the simulated monitors' run.
 */
#include "calib/obd_diagnostics.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calib/obd_link.hpp"
#include "calib/trouble_codes.hpp"
#include "sim/manual_clock.hpp"
#include "sim/obd_adapter_simulator.hpp"
#include "sim/simulated_port_bus.hpp"

namespace k42 {
namespace {

using Codes = std::vector<std::uint16_t>;

// The fixed values make results predictable: the freeze frame checks below expect the same 800 rpm
// and 90 degrees.
sim::ObdAdapterOptions RunningCar() {
    sim::ObdAdapterOptions options;
    options.vehicle.fixedRpm = 800;
    options.vehicle.fixedTimeUs = 2600;
    options.vehicle.startCoolant = 90;
    return options;
}

// The simulated adapter on a simulated line, initialised as the adapter link does.
class DiagnosticsOnCar {
  public:
    // InitialiseObd runs in the body, when all members exist. Tests check initialised before they
    // read, and pass on values.canProtocol when reading permanent codes.
    explicit DiagnosticsOnCar(const sim::ObdAdapterOptions& options) : adapter(options) {
        initialised = InitialiseObd(port, values);
    }
    // Static because it runs while the object is still being built, so it may touch just what it
    // is handed. The device goes on the bus before the line opens its port.
    static std::unique_ptr<SerialLine> Plug(sim::SimulatedPortBus& bus, sim::ObdAdapterSimulator& adapter) {
        bus.AddDevice("/dev/ttyUSB1", adapter);
        auto line = bus.CreateLine();
        line->Open("/dev/ttyUSB1");
        return line;
    }
    // Members are built in this order, and later ones use earlier ones: the bus needs the clock,
    // the line needs bus and adapter, the port needs line and clock. Reordering them would use
    // objects not yet built.
    sim::ManualClock clock;
    sim::SimulatedPortBus bus{clock};
    sim::ObdAdapterSimulator adapter;
    std::unique_ptr<SerialLine> line = Plug(bus, adapter);
    ObdPort port{*line, clock};
    ObdValues values;
    bool initialised = false;
};

std::vector<MonitorState> SimulatedCarMonitors(bool complete) {
    using M = ObdMonitor;
    // The order counts, as the tests compare whole vectors: first three monitors that are complete
    // either way, then four that follow the argument.
    return {{M::Misfire, true},
            {M::FuelSystem, true},
            {M::Components, true},
            {M::Catalyst, complete},
            {M::EvaporativeSystem, complete},
            {M::OxygenSensor, complete},
            {M::OxygenSensorHeater, complete}};
}

TEST(ObdDiagnostics, EveryAdapterFormatGivesTheSameVinReadinessFreezeFrameAndPermanentCodes) {
    // Each bit of form switches one option: 1 echo, 2 spaces, 4 headers, 8 CAN, 16 a second unit.
    // Form 13 is echo, headers and CAN.
    for (int form = 0; form < 32; ++form) {
        auto options = RunningCar();
        options.echo = form & 1;
        options.spaces = form & 2;
        options.headers = form & 4;
        options.can = form & 8;
        // Units can be told apart only with headers.
        options.secondUnit = (form & 16) && options.headers;
        // With the second unit turned off above, form 17 would just repeat form 1. This drops 8 of
        // the 32 forms.
        if ((form & 16) && !options.secondUnit) continue;
        options.storedCodes = {0x0171};
        options.diagnostics.permanentCodes = {0x0420, 0x0300};
        DiagnosticsOnCar car(options);
        const std::string what = "form " + std::to_string(form);
        ASSERT_TRUE(car.initialised) << what;

        const auto vin = ReadVin(car.port);
        EXPECT_EQ(vin.outcome, ObdOutcome::Read) << what;
        EXPECT_EQ(vin.value, "VK42SMLTD00004242") << what;

        const auto readiness = ReadReadiness(car.port);
        ASSERT_TRUE(readiness.read()) << what;
        EXPECT_TRUE(readiness.value.mil) << what;
        // The stored code counts; the two permanent ones add nothing.
        EXPECT_EQ(readiness.value.codeCount, 1) << what;
        EXPECT_FALSE(readiness.value.compressionIgnition) << what;
        EXPECT_EQ(readiness.value.monitors, SimulatedCarMonitors(true)) << what;

        const auto frames = ReadFreezeFrames(car.port);
        ASSERT_TRUE(frames.read()) << what;
        ASSERT_EQ(frames.value.size(), 1u) << what;
        const ObdFreezeFrame& frame = frames.value[0];
        EXPECT_EQ(frame.code, 0x0171) << what;
        EXPECT_EQ(frame.fuelStatus, std::optional<std::uint8_t>(0x02)) << what;
        EXPECT_EQ(frame.coolantC, std::optional(90)) << what;
        EXPECT_EQ(frame.engineRpm, std::optional(800)) << what;
        EXPECT_EQ(frame.speedKmh, std::optional(20)) << what;
        EXPECT_TRUE(frame.loadPercent && frame.shortTrimPercent && frame.longTrimPercent) << what;

        const auto permanent = ReadPermanentCodes(car.port, car.values.canProtocol);
        EXPECT_EQ(permanent.outcome, ObdOutcome::Read) << what;
        EXPECT_EQ(permanent.value, (Codes{0x0420, 0x0300, 0x0171}))
            << what << ": the stored code is confirmed";
    }
}

TEST(ObdDiagnostics, ACarWithoutThemSaysNotSupportedAndASilentAdapterNoAnswerWithinTheLinksWait) {
    for (bool can : {true, false}) {
        auto options = RunningCar();
        options.can = can;
        options.diagnostics.supported = false;
        DiagnosticsOnCar car(options);
        ASSERT_TRUE(car.initialised);
        EXPECT_EQ(ReadVin(car.port).outcome, ObdOutcome::NotSupported);
        EXPECT_EQ(ReadReadiness(car.port).outcome, ObdOutcome::NotSupported);
        EXPECT_EQ(ReadFreezeFrames(car.port).outcome, ObdOutcome::NotSupported);
        EXPECT_EQ(ReadPermanentCodes(car.port, can).outcome, ObdOutcome::NotSupported);
    }
    auto options = RunningCar();
    options.diagnostics.vin.clear();
    DiagnosticsOnCar withoutVin(options);
    EXPECT_EQ(ReadVin(withoutVin.port).outcome, ObdOutcome::NotSupported);

    withoutVin.adapter.SetUnplugged(true);
    // Taken after the earlier reads, so the difference covers this one command. The limit leaves
    // one try, and one pause in each try, to spare.
    const std::uint64_t start = withoutVin.clock.TickMs();
    EXPECT_EQ(ReadReadiness(withoutVin.port).outcome, ObdOutcome::NoAnswer);
    // One command's wait for the prompt: 150 pauses, each after a read of at most the read time-out.
    EXPECT_LE(withoutVin.clock.TickMs() - start,
              static_cast<std::uint64_t>((ObdPort::kPromptTries + 1) *
                                         (ObdPort::kReadTimeoutMs + 2 * ObdPort::kPromptPauseMs)));
}

TEST(ObdDiagnostics, SimulatedCarCompletesMonitorsSetsCodesWithFreezeFramesAndKeepsPermanentCodes) {
    auto options = RunningCar();
    options.diagnostics.monitorsIncomplete = true;
    options.diagnostics.monitorSeconds = 100;
    // Each code with the second at which it sets. Both come before the monitors' 100 s, so
    // advancing by 101 s passes all three.
    options.diagnostics.codesToSet = {{0x0171, 30}, {0x0174, 31}};
    DiagnosticsOnCar car(options);
    ASSERT_TRUE(car.initialised);
    const auto before = ReadReadiness(car.port);
    ASSERT_TRUE(before.read());
    EXPECT_FALSE(before.value.mil);
    EXPECT_EQ(before.value.monitors, SimulatedCarMonitors(false));
    EXPECT_TRUE(ReadFreezeFrames(car.port).value.empty());

    car.clock.Advance(101'000);
    const auto after = ReadReadiness(car.port);
    EXPECT_TRUE(after.value.mil);
    EXPECT_EQ(after.value.codeCount, 2);
    EXPECT_EQ(after.value.monitors, SimulatedCarMonitors(true));
    const auto frames = ReadFreezeFrames(car.port);
    ASSERT_EQ(frames.value.size(), 1u);
    EXPECT_EQ(frames.value[0].code, 0x0171) << "the first code that set keeps the frame";
    EXPECT_EQ(ReadPermanentCodes(car.port, true).value, (Codes{0x0171, 0x0174}));

    // Clearing sets the monitors back to incomplete and removes the freeze frame. Permanent codes
    // stay until the monitors have run again, hence the second advance of 101 s.
    ASSERT_TRUE(ClearTroubleCodes(car.port));
    EXPECT_EQ(ReadReadiness(car.port).value.monitors, SimulatedCarMonitors(false));
    EXPECT_TRUE(ReadFreezeFrames(car.port).value.empty());
    EXPECT_EQ(ReadPermanentCodes(car.port, true).value, (Codes{0x0171, 0x0174})) << "clearing leaves them";
    car.clock.Advance(101'000);
    EXPECT_EQ(ReadReadiness(car.port).value.monitors, SimulatedCarMonitors(true));
    EXPECT_EQ(ReadPermanentCodes(car.port, true).value, Codes{}) << "gone once the monitors ran again";
}

std::vector<ObdMessage> Messages(const std::string& text, const std::string& command) {
    return ReadObdMessages(text, command);
}

TEST(ObdDiagnostics, VinFromEveryAnswerForm) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> vin;
    };
    // 014 is the length in hex: 20 bytes, 49 02 01 and 17 characters, split as 6 + 7 + 7. Frames
    // of 7E8 and 7E9 interleave, so they are joined by sender, and 7E8's answer is taken although
    // 7E9 spoke first. In the ISO forms the byte after 49 02 numbers the message and sets the
    // order; the zeros before the first character are padding. Two such messages give five
    // characters, so a full 17 is not demanded.
    const std::vector<Case> cases = {
        {"CAN multi-line, echo and spaces",
         "0902\r014\r0: 49 02 01 31 47 31\r1: 4A 43 35 34 34 34 52\r2: 37 32 35 32 33 36 37\r\r>",
         "1G1JC5444R7252367"},
        {"CAN multi-line without spaces", "014\r0:490201314731\r1:4A433534343452\r2:37323532333637\r\r>",
         "1G1JC5444R7252367"},
        {"CAN frames with headers, the gearbox's too",
         "7E9 10 14 49 02 01 58 58 58\r7E8 10 14 49 02 01 31 47 31\r7E8 21 4A 43 35 34 34 34 52\r"
         "7E9 21 58 58 58 58 58 58 58\r7E8 22 37 32 35 32 33 36 37\r7E9 22 58 58 58 58 58 58 58\r\r>",
         "1G1JC5444R7252367"},
        {"ISO numbered messages, out of order",
         "49 02 02 47 31 4A 43\r49 02 01 00 00 00 31\r49 02 04 52 37 32 35\r49 02 03 35 34 34 34\r"
         "49 02 05 32 33 36 37\r\r>",
         "1G1JC5444R7252367"},
        {"ISO with headers and checksums",
         "48 6B 10 49 02 01 00 00 00 31 00\r48 6B 10 49 02 02 47 31 4A 43 00\r>", "1G1JC"},
        {"NO DATA", "0902\rNO DATA\r\r>", std::nullopt},
        {"refusal", "7F 09 12\r\r>", std::nullopt},
        {"unprintable bytes", "49 02 01 31 07 31\r\r>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeVin(Messages(c.text, "0902\r")), c.vin) << c.what;
}

ObdReply Reply(std::vector<std::uint8_t> bytes) {
    ObdReply reply;
    // The copy checks no length, so bytes must fit the reply's buffer. count tells how much of it
    // is valid, which lets a test give a short answer.
    reply.count = bytes.size();
    std::copy(bytes.begin(), bytes.end(), reply.bytes.begin());
    return reply;
}

TEST(ObdDiagnostics, ReadinessBitsByIgnitionType) {
    using M = ObdMonitor;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<ObdReadiness> readiness;
    };
    // Bytes A to D follow 41 01. A = 0x82 is the lamp bit plus 2 codes. B's low three bits name
    // monitors, and the bits four places higher mark them not complete: 0x11 is misfire, not
    // complete. C names the rest, and the same bit in D marks one not complete: 0x65 sets bits 0,
    // 2, 5 and 6, and D = 0x01 leaves the catalyst open. Bit 3 of B means compression ignition,
    // where C = 0xFF gives six monitors, as bits 2 and 4 are reserved.
    const std::vector<Case> cases = {
        {"spark, lamp on, two codes, catalyst not complete",
         {0x41, 0x01, 0x82, 0x07, 0x65, 0x01},
         ObdReadiness{true,
                      2,
                      false,
                      {{M::Misfire, true},
                       {M::FuelSystem, true},
                       {M::Components, true},
                       {M::Catalyst, false},
                       {M::EvaporativeSystem, true},
                       {M::OxygenSensor, true},
                       {M::OxygenSensorHeater, true}}}},
        {"spark, misfire not complete, EGR supported",
         {0x41, 0x01, 0x00, 0x11, 0x80, 0x00},
         ObdReadiness{false, 0, false, {{M::Misfire, false}, {M::Egr, true}}}},
        {"compression ignition reads byte C otherwise, skipping its reserved bits",
         {0x41, 0x01, 0x00, 0x0C, 0xFF, 0x40},
         ObdReadiness{false,
                      0,
                      true,
                      {{M::Components, true},
                       {M::NmhcCatalyst, true},
                       {M::NoxAftertreatment, true},
                       {M::BoostPressure, true},
                       {M::ExhaustGasSensor, true},
                       {M::ParticulateFilter, false},
                       {M::Egr, true}}}},
        {"short answer", {0x41, 0x01, 0x00, 0x07, 0x65}, std::nullopt},
        {"another PID", {0x41, 0x00, 0xBE, 0x1F, 0xA8, 0x13}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeReadiness(Reply(c.bytes)), c.readiness) << c.what;
}

TEST(ObdDiagnostics, FreezeFrameValuesInUnits) {
    ObdFreezeFrame frame;
    EXPECT_EQ(DecodeFreezeFrameCode(Reply({0x42, 0x02, 0x00, 0x01, 0x71})),
              std::optional<std::uint16_t>(0x0171));
    // Code 0 decodes as 0 and not as nullopt, so it differs from an answer that can't be used,
    // such as the 0x41 one below.
    EXPECT_EQ(DecodeFreezeFrameCode(Reply({0x42, 0x02, 0x00, 0x00, 0x00})), std::optional<std::uint16_t>(0));
    EXPECT_FALSE(DecodeFreezeFrameCode(Reply({0x41, 0x02, 0x00, 0x01, 0x71})));
    // Each call adds one value to the same frame. Data starts after 42, the PID and the frame
    // number.
    EXPECT_TRUE(ApplyFreezeFramePid(Reply({0x42, 0x03, 0x00, 0x02, 0x00}), 0x03, frame));
    EXPECT_TRUE(ApplyFreezeFramePid(Reply({0x42, 0x04, 0x00, 0xFF}), 0x04, frame));
    EXPECT_TRUE(ApplyFreezeFramePid(Reply({0x42, 0x05, 0x00, 0x7B}), 0x05, frame));
    EXPECT_TRUE(ApplyFreezeFramePid(Reply({0x42, 0x06, 0x00, 0x00}), 0x06, frame));
    EXPECT_TRUE(ApplyFreezeFramePid(Reply({0x42, 0x07, 0x00, 0xFF}), 0x07, frame));
    EXPECT_TRUE(ApplyFreezeFramePid(Reply({0x42, 0x0C, 0x00, 0x1A, 0xF8}), 0x0C, frame));
    EXPECT_TRUE(ApplyFreezeFramePid(Reply({0x42, 0x0D, 0x00, 0x37}), 0x0D, frame));
    EXPECT_FALSE(ApplyFreezeFramePid(Reply({0x42, 0x0C, 0x00, 0x1A}), 0x0C, frame))
        << "engine speed needs two bytes";
    EXPECT_FALSE(ApplyFreezeFramePid(Reply({0x42, 0x05, 0x00, 0x7B}), 0x0D, frame)) << "another PID's answer";
    // Load is 255 * 100 / 255 = 100, coolant 123 - 40 = 83, the trims (0 - 128) * 100 / 128 = -100
    // and 127 * 100 / 128 = 99.2, kept as 99, and engine speed 0x1AF8 / 4 = 1726. The code stays 0
    // as no call sets it, and the two refused answers changed nothing.
    const ObdFreezeFrame expected{0, 0x02, 100, 83, -100, 99, 1726, 55};
    EXPECT_EQ(frame, expected);
}

}  // namespace
}  // namespace k42
