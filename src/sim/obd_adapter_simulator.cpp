/*
 * Plays an ELM327-style OBD adapter with a vehicle behind it. Receive gathers bytes up to a
 * carriage return; Answer then sorts the command into adapter settings or a vehicle request, whose
 * answers are raw payloads that Lines turns into text for the chosen protocol, headers and spaces.
 * Finished replies go out at once or wait in a queue for Poll. Both entry points move the vehicle
 * and the diagnostics to the given time first, so values are read from the current state. The
 * stored and pending trouble codes live in the options object and are emptied by a clear command.
 */
#include "sim/obd_adapter_simulator.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "sim/json_writer.hpp"

namespace k42::sim {
namespace {

// 0x20 is listed so that the first support mask tells the tester to ask for the next one. 0x00 is
// not; AnswerMode01 lets it through itself.
constexpr std::uint8_t kSupportedPids[] = {0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0C, 0x0D,
                                           0x0F, 0x11, 0x13, 0x14, 0x15, 0x1C, 0x20};
constexpr const char* kVersion = "ELM327 v1.5";

bool Supported(std::uint8_t pid, bool twoBanks) {
    if (pid == 0x08 || pid == 0x09) return twoBanks;
    return std::find(std::begin(kSupportedPids), std::end(kSupportedPids), pid) != std::end(kSupportedPids);
}

bool IsHex(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Signed percent around 128: 0 gives 128, 10 gives 141 (140.8 rounded), and 100 would be 256 and
// is held at 255.
std::uint8_t TrimByte(double percent) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(percent * 128.0 / 100.0 + 128.0), 0L, 255L));
}

}  // namespace

ObdAdapterSimulator::ObdAdapterSimulator(ObdAdapterOptions options)
    : options_(std::move(options)),
      ownVehicle_(options_.vehicle),
      vehicle_(ownVehicle_),
      diagnostics_(options_.diagnostics),
      random_(options_.seed) {
    RestoreDefaults();
}

// Answers from the caller's vehicle instead; ownVehicle_ is still built from the options, but no
// answer reads it.
ObdAdapterSimulator::ObdAdapterSimulator(ObdAdapterOptions options, SimulatedVehicle& vehicle)
    : options_(std::move(options)),
      ownVehicle_(options_.vehicle),
      vehicle_(vehicle),
      diagnostics_(options_.diagnostics),
      random_(options_.seed) {
    RestoreDefaults();
}

void ObdAdapterSimulator::RestoreDefaults() {
    echo_ = options_.echo;
    spaces_ = options_.spaces;
    headers_ = options_.headers;
}

// With spaces on, a space follows the last byte too, so a line of data ends in one.
std::string ObdAdapterSimulator::Bytes(const std::vector<std::uint8_t>& bytes) const {
    std::string text;
    char hex[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
        if (spaces_) text += ' ';
    }
    return text;
}

std::string ObdAdapterSimulator::Noise() {
    static constexpr char kNoise[] = "#$%&*+~!@^|{}=?;'\"`_-/\\0123456789ABCDEFabcxyz.,";
    // The upper bound leaves out the string's closing zero. The set holds neither a carriage
    // return nor the prompt sign, so noise cannot end a line or a reply early.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kNoise - 2);
    std::uniform_int_distribution<int> length(3, 12);
    std::string noise;
    for (int i = length(random_); i > 0; --i) noise += kNoise[pick(random_)];
    return noise;
}

std::vector<std::uint8_t> ObdAdapterSimulator::Receive(std::span<const std::uint8_t> bytes,
                                                       std::uint64_t nowMs) {
    Advance(nowMs);
    if (unplugged_.load()) return {};
    std::string out;
    for (std::uint8_t b : bytes) {
        // Dropping spaces and line feeds makes "01 0C" with CR LF read as 010C.
        if (b == '\n' || b == ' ') continue;
        if (b != '\r') {
            // A runaway line without its end is no command.
            if (pending_.size() < 64) pending_ += static_cast<char>(b);
            continue;
        }
        const std::string command = pending_;
        pending_.clear();
        // With silentAfter at 3, three commands are answered and the fourth unplugs the adapter
        // before its echo. The rest of the chunk is dropped, but replies already gathered from it
        // are still returned.
        if (options_.silentAfter > 0 && commands_ >= options_.silentAfter) {
            unplugged_.store(true);
            break;
        }
        // The echo goes out at once even when the reply is delayed, and it uses the setting from
        // before the command, so ATE0 is itself still echoed.
        if (echo_) out += command + "\r";
        std::string upper = command;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        ++commands_;
        std::string reply;
        ++replies_;
        // Both fault options count replies from 1: a value of 5 strikes replies 5, 10 and so on.
        if (options_.garbageEvery > 0 && replies_ % options_.garbageEvery == 0) reply += Noise() + "\r";
        for (const auto& line : Answer(upper)) reply += line + "\r";
        reply += "\r";
        if (!(options_.missingPromptEvery > 0 && replies_ % options_.missingPromptEvery == 0)) reply += ">";
        // The delay is the same for each reply, so the queue stays in order of due time as long as
        // nowMs does not go back; Poll relies on this and looks only at the front.
        if (options_.replyDelayMs > 0)
            held_.push_back({nowMs + static_cast<std::uint64_t>(options_.replyDelayMs), reply});
        else
            out += reply;
    }
    return {out.begin(), out.end()};
}

void ObdAdapterSimulator::Advance(std::uint64_t nowMs) {
    // The vehicle moves first, because the diagnostics take their new state from it.
    vehicle_.Advance(nowMs);
    diagnostics_.Advance(vehicle_, nowMs, options_.storedCodes);
}

std::vector<std::uint8_t> ObdAdapterSimulator::Poll(std::uint64_t nowMs) {
    Advance(nowMs);
    std::string out;
    while (!held_.empty() && held_.front().dueMs <= nowMs) {
        out += held_.front().text;
        held_.pop_front();
    }
    return {out.begin(), out.end()};
}

std::vector<std::string> ObdAdapterSimulator::Answer(const std::string& command) {
    if (command.empty()) return {};
    // Tested before the hex check, which would turn an AT command away with a question mark.
    if (command.rfind("AT", 0) == 0) return AnswerAt(command.substr(2));
    if (!IsHex(command) || command.size() % 2 != 0) return {"?"};

    std::vector<std::string> lines;
    // Without a vehicle the flag stays false, so each request searches again. With one, the line
    // appears once, until ATZ resets the flag.
    if (!searched_) {
        lines.push_back("SEARCHING...");
        searched_ = options_.vehicleConnected;
    }
    if (!options_.vehicleConnected) {
        lines.push_back("UNABLE TO CONNECT");
        return lines;
    }
    const std::vector<UnitAnswer> answers = AnswerVehicle(command);
    if (answers.empty()) lines.push_back("NO DATA");
    for (const auto& answer : answers)
        for (auto& line : Lines(answer)) lines.push_back(std::move(line));
    return lines;
}

std::vector<ObdAdapterSimulator::UnitAnswer> ObdAdapterSimulator::AnswerVehicle(const std::string& command) {
    // Answer lets through only non-empty hex text of even length, so the two digits read here are
    // there and stoi cannot throw.
    const auto mode = static_cast<std::uint8_t>(std::stoi(command.substr(0, 2), nullptr, 16));
    std::vector<UnitAnswer> answers;
    if (mode == 0x01 && command.size() == 4) {
        const auto pid = static_cast<std::uint8_t>(std::stoi(command.substr(2, 2), nullptr, 16));
        // The gearbox answers ahead of the engine, so a reader that takes the first line gets the
        // wrong unit. In its mask 0x08 in the first byte is PID 05 and 0x10 in the second is PID
        // 0C.
        if (options_.secondUnit) {
            // The gearbox lists only what it answers: PIDs 05 and 0C.
            if (pid == 0x00) answers.push_back({false, {0x41, 0x00, 0x08, 0x10, 0x00, 0x00}});
            if (pid == 0x05) answers.push_back({false, {0x41, 0x05, 0x5A}});
            if (pid == 0x0C) answers.push_back({false, {0x41, 0x0C, 0x00, 0x00}});
        }
        std::vector<std::uint8_t> data = AnswerMode01(pid);
        if (!data.empty()) answers.push_back({true, std::move(data)});
        return answers;
    }
    if (command == "03" || command == "07") {
        const std::uint8_t response = command == "03" ? 0x43 : 0x47;
        // The gearbox has no codes, yet it still replies with an empty list. CodeAnswers marks its
        // answers as the engine's, so the mark is replaced here.
        if (options_.secondUnit)
            for (auto& answer : CodeAnswers(response, {})) answers.push_back({false, std::move(answer.data)});
        for (auto& answer :
             CodeAnswers(response, command == "03" ? options_.storedCodes : options_.pendingCodes))
            answers.push_back(std::move(answer));
        return answers;
    }
    if (mode == 0x02 || mode == 0x09 || mode == 0x0A) return AnswerDiagnostics(mode, command);
    if (command == "04") {
        // These are the lists that modes 03 and 07, the monitor status and the dump read, so the
        // clear shows in all of them.
        options_.storedCodes.clear();
        options_.pendingCodes.clear();
        diagnostics_.Clear();
        ++clears_;
        if (options_.secondUnit) answers.push_back({false, {0x44}});
        answers.push_back({true, {0x44}});
    }
    return answers;
}

std::vector<std::string> ObdAdapterSimulator::Lines(const UnitAnswer& answer) const {
    const std::vector<std::uint8_t>& data = answer.data;
    const std::string gap = spaces_ ? " " : "";
    if (!options_.can) {
        if (!headers_) return {Bytes(data)};
        // ISO 9141-2: priority 48, the tester 6B, the unit's address; a checksum (the sum of the bytes) ends
        // it.
        std::vector<std::uint8_t> frame = {0x48, 0x6B,
                                           static_cast<std::uint8_t>(answer.engine ? 0x10 : 0x18)};
        frame.insert(frame.end(), data.begin(), data.end());
        // Only the low byte of the sum is sent: 48 6B 10 41 0D 32 add up to 0x143, so the checksum
        // is 43.
        unsigned sum = 0;
        for (auto b : frame) sum += b;
        frame.push_back(static_cast<std::uint8_t>(sum));
        return {Bytes(frame)};
    }
    const std::string identifier = std::string(answer.engine ? "7E8" : "7E9") + gap;
    // A CAN frame has eight bytes and the PCI byte takes one, which leaves seven for a single
    // frame.
    if (data.size() <= 7) {
        if (!headers_) return {Bytes(data)};
        // A single frame: its length in the PCI byte, padded to the frame's eight bytes.
        std::vector<std::uint8_t> frame = {static_cast<std::uint8_t>(data.size())};
        frame.insert(frame.end(), data.begin(), data.end());
        frame.resize(8, 0x00);
        return {identifier + Bytes(frame)};
    }
    // A long answer travels as a first frame and consecutive frames. Without headers the adapter shows its
    // length, then numbered lines of 6 and 7 bytes; with them the frames as they are.
    std::vector<std::string> lines;
    if (!headers_) {
        char length[24];
        // The length lets a reader cut off the padding of the last line: a VIN answer of 3 + 17
        // bytes shows 014 and fills lines of 6, 7 and 7 bytes.
        std::snprintf(length, sizeof length, "%03zX", data.size());
        lines.push_back(length);
    }
    std::size_t at = 0;
    for (int frame = 0; at < data.size(); ++frame) {
        const std::size_t take = frame == 0 ? 6 : 7;
        std::vector<std::uint8_t> part(
            data.begin() + static_cast<std::ptrdiff_t>(at),
            data.begin() + static_cast<std::ptrdiff_t>(std::min(at + take, data.size())));
        part.resize(take, 0x00);
        at += take;
        if (!headers_) {
            lines.push_back(std::to_string(frame % 16) + ":" + gap + Bytes(part));
            continue;
        }
        // A first frame carries a 12-bit length over two bytes, so 20 bytes start with 10 14. The
        // frames after it carry 21, 22 and on to 2F, then 20 again.
        std::vector<std::uint8_t> pci;
        if (frame == 0)
            pci = {static_cast<std::uint8_t>(0x10 | (data.size() >> 8)),
                   static_cast<std::uint8_t>(data.size())};
        else
            pci = {static_cast<std::uint8_t>(0x20 | (frame % 16))};
        part.insert(part.begin(), pci.begin(), pci.end());
        lines.push_back(identifier + Bytes(part));
    }
    return lines;
}

std::vector<std::string> ObdAdapterSimulator::AnswerAt(const std::string& command) {
    if (command == "Z") {
        RestoreDefaults();
        // A reset also forgets the protocol search, so the next vehicle request shows the
        // searching line again; ATD leaves the search as it is. The empty string puts a blank line
        // before the version.
        searched_ = false;
        return {"", kVersion};
    }
    if (command == "D") {
        RestoreDefaults();
        return {"OK"};
    }
    if (command == "I") return {kVersion};
    if (command == "E0" || command == "E1") {
        // With fixedFormat the adapter says OK but keeps its format, so a caller cannot take the
        // reply as proof of the change.
        if (!options_.fixedFormat) echo_ = command == "E1";
        return {"OK"};
    }
    if (command == "S0" || command == "S1") {
        if (!options_.fixedFormat) spaces_ = command == "S1";
        return {"OK"};
    }
    if (command == "H0" || command == "H1") {
        if (!options_.fixedFormat) headers_ = command == "H1";
        return {"OK"};
    }
    if (command == "DPN") {
        std::string protocol = options_.can ? "6" : "3";
        return {options_.automaticMarker ? "A" + protocol : protocol};
    }
    if (command == "DP") return {options_.can ? "AUTO, ISO 15765-4 (CAN 11/500)" : "AUTO, ISO 9141-2"};
    static constexpr const char* kAccepted[] = {"L0", "L1", "WS", "M0", "M1"};
    for (const char* accepted : kAccepted)
        if (command == accepted) return {"OK"};
    // Settings with these prefixes are accepted whatever follows and change nothing here.
    if (command.rfind("SP", 0) == 0 || command.rfind("ST", 0) == 0 || command.rfind("AT", 0) == 0)
        return {"OK"};
    return {"?"};
}

std::vector<ObdAdapterSimulator::UnitAnswer> ObdAdapterSimulator::AnswerDiagnostics(
    std::uint8_t mode, const std::string& command) {
    if (!diagnostics_.options().supported) return {};
    // Mode 0A takes no PID, so it must be handled before the length check. That check keeps a bare
    // 02 or 09 from handing stoi an empty string, on which it throws.
    if (mode == 0x0A) return CodeAnswers(0x4A, diagnostics_.options().permanentCodes);
    if (command.size() < 4) return {};
    const auto pid = static_cast<std::uint8_t>(std::stoi(command.substr(2, 2), nullptr, 16));
    if (mode == 0x02) {
        // Only frame 0 is kept.
        if (command.size() != 6 || command.substr(4) != "00") return {};
        std::vector<std::uint8_t> data = diagnostics_.FreezeFramePid(pid);
        if (data.empty()) return {};
        data.insert(data.begin(), {0x42, pid, 0x00});
        return {{true, std::move(data)}};
    }
    if (pid == 0x00) return {{true, {0x49, 0x00, 0x40, 0x00, 0x00, 0x00}}};  // PID 02 only
    const std::string& vin = diagnostics_.options().vin;
    if (pid != 0x02 || vin.empty()) return {};
    if (options_.can) {
        std::vector<std::uint8_t> data = {0x49, 0x02, 0x01};
        data.insert(data.end(), vin.begin(), vin.end());
        return {{true, std::move(data)}};
    }
    // Older protocols send the VIN as numbered messages of four bytes, the first padded with zeros.
    std::string padded = std::string((4 - vin.size() % 4) % 4, '\0') + vin;
    std::vector<UnitAnswer> answers;
    // A 17-character VIN gets three zeros in front and fills 20 bytes, so n runs from 1 to 5. The
    // padding keeps the length a multiple of four, which the fixed step of four needs.
    for (std::size_t at = 0, n = 1; at < padded.size(); at += 4, ++n) {
        std::vector<std::uint8_t> data = {0x49, 0x02, static_cast<std::uint8_t>(n)};
        data.insert(data.end(), padded.begin() + static_cast<std::ptrdiff_t>(at),
                    padded.begin() + static_cast<std::ptrdiff_t>(at + 4));
        answers.push_back({true, std::move(data)});
    }
    return answers;
}

// Gives the payload with its 41 and PID in front, or nothing for an unsupported PID, which the
// caller turns into NO DATA unless the second unit answers.
std::vector<std::uint8_t> ObdAdapterSimulator::AnswerMode01(std::uint8_t pid) {
    if (pid == 0x01 && !diagnostics_.options().supported) return {};
    if (!Supported(pid, options_.twoBanks) && pid != 0x00) return {};
    std::vector<std::uint8_t> data;
    switch (pid) {
        case 0x00:
        case 0x20: {
            std::uint8_t mask[4] = {};
            // The highest bit of the first byte stands for the PID after the one asked. For
            // request 00, PID 0C is bit 11: byte 1, 0x80 shifted by 3, so 0x10. No supported PID
            // lies above 0x20, so request 20 returns four zero bytes.
            for (std::uint8_t p = static_cast<std::uint8_t>(pid + 1); p <= pid + 0x20; ++p) {
                if (!Supported(p, options_.twoBanks) || (p == 0x01 && !diagnostics_.options().supported))
                    continue;
                const int bit = p - pid - 1;
                mask[bit / 8] = static_cast<std::uint8_t>(mask[bit / 8] | (0x80 >> (bit % 8)));
            }
            data.assign(mask, mask + 4);
            break;
        }
        case 0x01:
            data = diagnostics_.MonitorStatus(options_.storedCodes.size());
            break;
        case 0x03:
            data = {vehicle_.fuelStatus(), 0x00};
            break;
        case 0x04:
            data = {static_cast<std::uint8_t>(std::clamp(vehicle_.throttle(), 0, 255))};
            break;
        case 0x05:
            // The offset of 40 lets a byte carry temperatures from -40 to 215: 90 degrees is sent
            // as 130.
            data = {static_cast<std::uint8_t>(std::clamp(vehicle_.coolantTemp() + 40, 0, 255))};
            break;
        case 0x06:
        case 0x08:
            data = {TrimByte(vehicle_.shortTrim())};
            break;
        case 0x07:
        case 0x09:
            data = {TrimByte(vehicle_.longTrim())};
            break;
        case 0x0C: {
            // Speed travels in quarter turns, high byte first: 850 rpm is 3400, sent as 0D 48. The
            // clamp keeps the value within two bytes.
            const int quarter = std::clamp(vehicle_.engineRpm() * 4, 0, 0xFFFF);
            data = {static_cast<std::uint8_t>(quarter >> 8), static_cast<std::uint8_t>(quarter & 0xFF)};
            break;
        }
        case 0x0D:
            // The road speed follows the engine speed at a fixed ratio: 2000 rpm gives 50 km/h.
            data = {static_cast<std::uint8_t>(std::clamp(vehicle_.engineRpm() / 40, 0, 255))};
            break;
        case 0x0F:
            data = {70};
            break;
        case 0x11:
            data = {static_cast<std::uint8_t>(std::clamp(vehicle_.throttle(), 0, 255))};
            break;
        case 0x13:
            data = {0x03};  // bank 1 sensors 1 and 2
            break;
        case 0x14:
        case 0x15:
            // The first byte is the sensor voltage in steps of 5 mV: 0.45 V in closed loop, 0.1 V
            // otherwise.
            data = {static_cast<std::uint8_t>(vehicle_.closedLoop() ? 90 : 20),
                    TrimByte(vehicle_.shortTrim())};
            break;
        case 0x1C:
            data = {0x06};
            break;
        default:
            return {};
    }
    data.insert(data.begin(), {0x41, pid});
    return data;
}

std::vector<ObdAdapterSimulator::UnitAnswer> ObdAdapterSimulator::CodeAnswers(
    std::uint8_t response, const std::vector<std::uint16_t>& codes) const {
    if (options_.can) {
        // CAN puts a count after the response byte, so one code 0x0133 gives 43 01 01 33 and an
        // empty list gives 43 00.
        std::vector<std::uint8_t> bytes = {response, static_cast<std::uint8_t>(codes.size())};
        for (auto code : codes)
            bytes.insert(bytes.end(),
                         {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
        return {{true, bytes}};
    }
    // ISO 9141: one frame per three codes, padded with 0000.
    std::vector<UnitAnswer> frames;
    std::size_t at = 0;
    // The body runs at least once, so an empty list still gives one frame of zeros. Three codes
    // fill one frame, and a fourth starts a second with two zero codes behind it.
    do {
        std::vector<std::uint8_t> frame = {response};
        for (int n = 0; n < 3; ++n, ++at) {
            const std::uint16_t code = at < codes.size() ? codes[at] : 0;
            frame.insert(frame.end(),
                         {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
        }
        frames.push_back({true, frame});
    } while (at < codes.size());
    return frames;
}

std::string ObdAdapterSimulator::DumpJson() const {
    JsonWriter json;
    json.BeginObject().Key("storedCodes").BeginArray();
    for (auto code : options_.storedCodes) json.Number(code);
    json.EndArray().Key("pendingCodes").BeginArray();
    for (auto code : options_.pendingCodes) json.Number(code);
    json.EndArray().Key("permanentCodes").BeginArray();
    for (auto code : diagnostics_.options().permanentCodes) json.Number(code);
    json.EndArray().Key("completedMonitors").Number(diagnostics_.completedMonitors());
    // 0 stands for no freeze frame.
    json.Key("freezeFrameCode").Number(diagnostics_.freezeFrame() ? diagnostics_.freezeFrame()->code : 0);
    json.Key("clears").Number(clears_.load()).Key("commands").Number(commands_);
    // The short and long trim as the adapter codes them now (percent * 128 / 100 + 128): what a reader of the
    // trims gets, a little coarser than the vehicle's own values.
    json.Key("trimBytes").BeginArray();
    json.Number(TrimByte(vehicle_.shortTrim())).Number(TrimByte(vehicle_.longTrim()));
    json.EndArray().EndObject();
    // The vehicle's state follows as its own member.
    std::string text = json.Text();
    // The closing brace is taken off so that the vehicle's own JSON can be joined on as text; the
    // brace added at the end closes the object again.
    text.pop_back();
    return text + ",\"vehicle\":" + vehicle_.DumpJson() + "}";
}

}  // namespace k42::sim
