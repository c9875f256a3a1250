/*
 * Reads a vehicle's identity, readiness, freeze frame and code lists through the adapter's port.
 * The Read functions send a request, pass what the port collected to a decoder that needs no port
 * itself, and turn a failed decode into an outcome by searching the port's lines and messages. The
 * port holds the results of its last command alone, so an answer has to be decoded before the next
 * command is sent. Readiness and freeze frames come from the engine's own reply, while the VIN and
 * the code lists are picked from the messages of every unit.
 */
#include "calib/obd_diagnostics.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "calib/trouble_codes.hpp"

namespace k42 {
namespace {

// Searched in both directions, by MonitorKey and by MonitorFromKey, so a monitor without a row
// gets an empty key and cannot be read back. The keys are written to files: a changed spelling is
// no longer recognised in a file that holds the old one.
constexpr std::array<std::pair<ObdMonitor, std::string_view>, 16> kMonitorKeys = {{
    {ObdMonitor::Misfire, "misfire"},
    {ObdMonitor::FuelSystem, "fuel-system"},
    {ObdMonitor::Components, "components"},
    {ObdMonitor::Catalyst, "catalyst"},
    {ObdMonitor::HeatedCatalyst, "heated-catalyst"},
    {ObdMonitor::EvaporativeSystem, "evaporative-system"},
    {ObdMonitor::SecondaryAir, "secondary-air"},
    {ObdMonitor::AirConditioning, "air-conditioning"},
    {ObdMonitor::OxygenSensor, "oxygen-sensor"},
    {ObdMonitor::OxygenSensorHeater, "oxygen-sensor-heater"},
    {ObdMonitor::Egr, "egr"},
    {ObdMonitor::NmhcCatalyst, "nmhc-catalyst"},
    {ObdMonitor::NoxAftertreatment, "nox-aftertreatment"},
    {ObdMonitor::BoostPressure, "boost-pressure"},
    {ObdMonitor::ExhaustGasSensor, "exhaust-gas-sensor"},
    {ObdMonitor::ParticulateFilter, "particulate-filter"},
}};

// Byte C's bits by ignition type; bits 2 and 4 are reserved for compression ignition.
constexpr std::array<std::optional<ObdMonitor>, 8> kSparkMonitors = {
    ObdMonitor::Catalyst,           ObdMonitor::HeatedCatalyst,
    ObdMonitor::EvaporativeSystem,  ObdMonitor::SecondaryAir,
    ObdMonitor::AirConditioning,    ObdMonitor::OxygenSensor,
    ObdMonitor::OxygenSensorHeater, ObdMonitor::Egr};
// The index is the bit number in bytes C and D. An empty entry keeps the later monitors at their
// bits, and DecodeReadiness skips it even when the vehicle sets that bit.
constexpr std::array<std::optional<ObdMonitor>, 8> kCompressionMonitors = {ObdMonitor::NmhcCatalyst,
                                                                           ObdMonitor::NoxAftertreatment,
                                                                           std::nullopt,
                                                                           ObdMonitor::BoostPressure,
                                                                           std::nullopt,
                                                                           ObdMonitor::ExhaustGasSensor,
                                                                           ObdMonitor::ParticulateFilter,
                                                                           ObdMonitor::Egr};
// The index is the bit in byte B that says the monitor is supported; the bit four higher says it
// is not complete.
constexpr std::array<ObdMonitor, 3> kContinuousMonitors = {ObdMonitor::Misfire, ObdMonitor::FuelSystem,
                                                           ObdMonitor::Components};

bool Bit(std::uint8_t value, int bit) {
    return (value >> bit) & 1;
}

// Dividing before subtracting rounds every value down: 128 gives 0, 127 gives 99 - 100 = -1, 0
// gives -100 and 255 gives 199 - 100 = 99.
int Trim(std::uint8_t a) {
    return a * 100 / 128 - 100;
}

// Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they exceed
// 0x7E).
bool Printable(char c) {
    return c >= 0x20 && c <= 0x7E;
}

// After a command that gave no answer of the engine: the vehicle said so ("NO DATA", a refusal), or the
// adapter did not finish (no prompt) or found no vehicle.
ObdOutcome MissingAnswer(const ObdPort& port) {
    for (const auto& line : port.lines())
        if (line.find("NO DATA") != std::string::npos) return ObdOutcome::NotSupported;
    // 0x7F opens a refusal. One from any unit counts here, not just one from the engine.
    for (const auto& message : port.messages())
        if (!message.data.empty() && message.data[0] == 0x7F) return ObdOutcome::NotSupported;
    return ObdOutcome::NoAnswer;
}

// The trailing 00 asks for frame 0: PID 0x0C becomes "020C00\r".
std::string PidCommand(std::uint8_t pid) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("02") + kHex[pid >> 4] + kHex[pid & 0x0F] + "00\r";
}

}  // namespace

std::string_view MonitorKey(ObdMonitor monitor) {
    for (const auto& [m, key] : kMonitorKeys)
        if (m == monitor) return key;
    return {};
}

std::optional<ObdMonitor> MonitorFromKey(std::string_view key) {
    for (const auto& [m, k] : kMonitorKeys)
        if (k == key) return m;
    return std::nullopt;
}

// For example, 41 01 83 07 65 04 means lamp on, 3 codes and spark ignition. The three continuous
// monitors are supported and complete; 65 adds catalyst, evaporative system, oxygen sensor and its
// heater, of which 04 marks the evaporative system as not complete.
std::optional<ObdReadiness> DecodeReadiness(const ObdReply& reply) {
    if (reply.count < 6 || reply[0] != 0x41 || reply[1] != 0x01) return std::nullopt;
    const std::uint8_t a = reply[2], b = reply[3], c = reply[4], d = reply[5];
    ObdReadiness readiness;
    readiness.mil = Bit(a, 7);
    readiness.codeCount = a & 0x7F;
    readiness.compressionIgnition = Bit(b, 3);
    for (int bit = 0; bit < 3; ++bit)
        if (Bit(b, bit))
            readiness.monitors.push_back(
                {kContinuousMonitors[static_cast<std::size_t>(bit)], !Bit(b, bit + 4)});
    const auto& byC = readiness.compressionIgnition ? kCompressionMonitors : kSparkMonitors;
    for (int bit = 0; bit < 8; ++bit) {
        const auto monitor = byC[static_cast<std::size_t>(bit)];
        // Byte D counts only where byte C reports support, and a set bit there means not complete,
        // hence the negation.
        if (monitor && Bit(c, bit)) readiness.monitors.push_back({*monitor, !Bit(d, bit)});
    }
    return readiness;
}

std::optional<std::uint16_t> DecodeFreezeFrameCode(const ObdReply& reply) {
    // Byte 2 of the answer repeats the frame number, so the code starts at byte 3: 42 02 00 01 33
    // gives 0x0133.
    if (reply.count < 5 || reply[0] != 0x42 || reply[1] != 0x02) return std::nullopt;
    return static_cast<std::uint16_t>(reply[3] << 8 | reply[4]);
}

bool ApplyFreezeFramePid(const ObdReply& reply, std::uint8_t pid, ObdFreezeFrame& frame) {
    // Engine speed has two data bytes, the other PIDs one, after the three bytes of service, PID
    // and frame number.
    const std::size_t need = pid == 0x0C ? 5 : 4;
    if (reply.count < need || reply[0] != 0x42 || reply[1] != pid) return false;
    const std::uint8_t a = reply[3];
    switch (pid) {
        case 0x03:
            frame.fuelStatus = a;
            return true;
        case 0x04:
            // Adding 127 rounds to the nearest percent: 2 gives 327 / 255 = 1, where plain
            // division would give 0.
            frame.loadPercent = (a * 100 + 127) / 255;
            return true;
        case 0x05:
            frame.coolantC = a - 40;
            return true;
        case 0x06:
            frame.shortTrimPercent = Trim(a);
            return true;
        case 0x07:
            frame.longTrimPercent = Trim(a);
            return true;
        case 0x0C:
            // The unit is a quarter of a revolution: 1A F8 is 6904, so 1726 rpm.
            frame.engineRpm = (a * 256 + reply[4]) / 4;
            return true;
        case 0x0D:
            frame.speedKmh = a;
            return true;
        default:
            return false;
    }
}

std::optional<std::string> DecodeVin(const std::vector<ObdMessage>& messages) {
    std::vector<const ObdMessage*> answers;
    for (const auto& message : messages)
        if (message.data.size() >= 3 && message.data[0] == 0x49 && message.data[1] == 0x02)
            answers.push_back(&message);
    if (answers.empty()) return std::nullopt;
    // A message without a source ranks as address 0, ahead of units with higher addresses. Keeping
    // one source stops two units' VINs from being joined.
    const auto lowest = std::min_element(answers.begin(), answers.end(), [](const auto* a, const auto* b) {
        return a->source.value_or(0) < b->source.value_or(0);
    });
    const auto source = (*lowest)->source;
    std::erase_if(answers, [&](const ObdMessage* m) { return m->source != source; });
    // The numbered messages of the older protocols may come in any order; on CAN there is one.
    std::stable_sort(answers.begin(), answers.end(),
                     [](const auto* a, const auto* b) { return a->data[2] < b->data[2]; });
    // Zeros are dropped wherever they stand, which removes the padding: five messages of four
    // bytes carry 3 zeros and 17 characters.
    std::string vin;
    for (const ObdMessage* answer : answers)
        for (std::size_t i = 3; i < answer->data.size(); ++i)
            if (answer->data[i] != 0x00) vin += static_cast<char>(answer->data[i]);
    while (!vin.empty() && vin.back() == ' ') vin.pop_back();
    while (!vin.empty() && vin.front() == ' ') vin.erase(vin.begin());
    if (vin.empty() || !std::all_of(vin.begin(), vin.end(), Printable)) return std::nullopt;
    return vin;
}

// Command's byte count is ignored because it covers the engine's answer alone, while any unit may
// supply the VIN.
ObdItem<std::string> ReadVin(ObdPort& port) {
    port.Command("0902\r");
    if (auto vin = DecodeVin(port.messages())) return {ObdOutcome::Read, std::move(*vin)};
    return {MissingAnswer(port), {}};
}

ObdItem<ObdReadiness> ReadReadiness(ObdPort& port) {
    port.Command("0101\r");
    if (auto readiness = DecodeReadiness(port.reply())) return {ObdOutcome::Read, std::move(*readiness)};
    return {MissingAnswer(port), {}};
}

ObdItem<std::vector<ObdFreezeFrame>> ReadFreezeFrames(ObdPort& port) {
    port.Command("020200\r");
    const auto code = DecodeFreezeFrameCode(port.reply());
    if (!code) return {MissingAnswer(port), {}};
    // Code 0 is a successful read of an empty list, and it spares the requests for the single
    // values.
    if (*code == 0) return {ObdOutcome::Read, {}};
    ObdFreezeFrame frame;
    frame.code = *code;
    for (std::uint8_t pid : kFreezeFramePids) {
        port.Command(PidCommand(pid));
        // The result is ignored on purpose: a PID without a fitting answer leaves its field absent
        // and the rest of the frame is still read.
        ApplyFreezeFramePid(port.reply(), pid, frame);
    }
    return {ObdOutcome::Read, {frame}};
}

// The answer's first byte is the service plus 0x40: service 0x0A sends "0A\r" and expects 0x4A.
ObdItem<std::vector<std::uint16_t>> ReadCodeList(ObdPort& port, std::uint8_t service, bool canProtocol) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    port.Command(std::string{kHex[service >> 4], kHex[service & 0x0F], '\r'});
    std::array<std::uint16_t, ObdValues::kMaxCodes> codes{};
    const auto count =
        ParseTroubleCodes(port.messages(), static_cast<std::uint8_t>(service + 0x40), canProtocol, codes);
    if (!count) return {MissingAnswer(port), {}};
    return {ObdOutcome::Read, std::vector<std::uint16_t>(codes.begin(), codes.begin() + *count)};
}

ObdItem<std::vector<std::uint16_t>> ReadPermanentCodes(ObdPort& port, bool canProtocol) {
    return ReadCodeList(port, 0x0A, canProtocol);
}

}  // namespace k42
