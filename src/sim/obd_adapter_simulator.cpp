#include "sim/obd_adapter_simulator.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "sim/json_writer.hpp"

namespace k42::sim {
namespace {

constexpr std::uint8_t kSupportedPids[] = {0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0C, 0x0D,
                                           0x0F, 0x11, 0x13, 0x14, 0x15, 0x1C, 0x20};
constexpr const char* kVersion = "ELM327 v1.5";

bool Supported(std::uint8_t pid) {
    return std::find(std::begin(kSupportedPids), std::end(kSupportedPids), pid) != std::end(kSupportedPids);
}

bool IsHex(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::uint8_t TrimByte(double percent) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(percent * 128.0 / 100.0 + 128.0), 0L, 255L));
}

}  // namespace

ObdAdapterSimulator::ObdAdapterSimulator(ObdAdapterOptions options)
    : options_(std::move(options)), ownVehicle_(options_.vehicle), vehicle_(ownVehicle_), random_(options_.seed) {}

ObdAdapterSimulator::ObdAdapterSimulator(ObdAdapterOptions options, SimulatedVehicle& vehicle)
    : options_(std::move(options)), ownVehicle_(options_.vehicle), vehicle_(vehicle), random_(options_.seed) {}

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
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kNoise - 2);
    std::uniform_int_distribution<int> length(3, 12);
    std::string noise;
    for (int i = length(random_); i > 0; --i) noise += kNoise[pick(random_)];
    return noise;
}

std::vector<std::uint8_t> ObdAdapterSimulator::Receive(std::span<const std::uint8_t> bytes,
                                                       std::uint64_t nowMs) {
    vehicle_.Advance(nowMs);
    if (unplugged_.load()) return {};
    std::string out;
    for (std::uint8_t b : bytes) {
        if (b == '\n' || b == ' ') continue;
        if (b != '\r') {
            // A runaway line without its end is no command.
            if (pending_.size() < 64) pending_ += static_cast<char>(b);
            continue;
        }
        const std::string command = pending_;
        pending_.clear();
        if (echo_) out += command + "\r";
        std::string upper = command;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        ++commands_;
        std::string reply;
        ++replies_;
        if (options_.garbageEvery > 0 && replies_ % options_.garbageEvery == 0) reply += Noise() + "\r";
        for (const auto& line : Answer(upper)) reply += line + "\r";
        reply += "\r";
        if (!(options_.missingPromptEvery > 0 && replies_ % options_.missingPromptEvery == 0)) reply += ">";
        if (options_.replyDelayMs > 0)
            held_.push_back({nowMs + static_cast<std::uint64_t>(options_.replyDelayMs), reply});
        else
            out += reply;
    }
    return {out.begin(), out.end()};
}

std::vector<std::uint8_t> ObdAdapterSimulator::Poll(std::uint64_t nowMs) {
    vehicle_.Advance(nowMs);
    std::string out;
    while (!held_.empty() && held_.front().dueMs <= nowMs) {
        out += held_.front().text;
        held_.pop_front();
    }
    return {out.begin(), out.end()};
}

std::vector<std::string> ObdAdapterSimulator::Answer(const std::string& command) {
    if (command.empty()) return {};
    if (command.rfind("AT", 0) == 0) return AnswerAt(command.substr(2));
    if (!IsHex(command) || command.size() % 2 != 0) return {"?"};

    std::vector<std::string> lines;
    if (!searched_) {
        lines.push_back("SEARCHING...");
        searched_ = options_.vehicleConnected;
    }
    if (!options_.vehicleConnected) {
        lines.push_back("UNABLE TO CONNECT");
        return lines;
    }
    const auto mode = static_cast<std::uint8_t>(std::stoi(command.substr(0, 2), nullptr, 16));
    if (mode == 0x01 && command.size() == 4) {
        for (auto& line :
             AnswerMode01(static_cast<std::uint8_t>(std::stoi(command.substr(2, 2), nullptr, 16))))
            lines.push_back(line);
        return lines;
    }
    if (command == "03") {
        for (auto& line : CodeLines(0x43, options_.storedCodes)) lines.push_back(line);
        return lines;
    }
    if (command == "07") {
        for (auto& line : CodeLines(0x47, options_.pendingCodes)) lines.push_back(line);
        return lines;
    }
    if (command == "04") {
        options_.storedCodes.clear();
        options_.pendingCodes.clear();
        ++clears_;
        lines.push_back(Bytes({0x44}));
        return lines;
    }
    lines.push_back("NO DATA");
    return lines;
}

std::vector<std::string> ObdAdapterSimulator::AnswerAt(const std::string& command) {
    if (command == "Z") {
        echo_ = true;
        spaces_ = true;
        searched_ = false;
        return {"", kVersion};
    }
    if (command == "I") return {kVersion};
    if (command == "E0" || command == "E1") {
        echo_ = command == "E1";
        return {"OK"};
    }
    if (command == "S0" || command == "S1") {
        spaces_ = command == "S1";
        return {"OK"};
    }
    if (command == "DPN") {
        std::string protocol = options_.can ? "6" : "3";
        return {options_.automaticMarker ? "A" + protocol : protocol};
    }
    if (command == "DP") return {options_.can ? "AUTO, ISO 15765-4 (CAN 11/500)" : "AUTO, ISO 9141-2"};
    static constexpr const char* kAccepted[] = {"L0", "L1", "H0", "H1", "D", "WS", "M0", "M1"};
    for (const char* accepted : kAccepted)
        if (command == accepted) return {"OK"};
    if (command.rfind("SP", 0) == 0 || command.rfind("ST", 0) == 0 || command.rfind("AT", 0) == 0)
        return {"OK"};
    return {"?"};
}

std::vector<std::string> ObdAdapterSimulator::AnswerMode01(std::uint8_t pid) {
    if (!Supported(pid) && pid != 0x00) return {"NO DATA"};
    std::vector<std::uint8_t> data;
    switch (pid) {
        case 0x00:
        case 0x20: {
            std::uint8_t mask[4] = {};
            for (std::uint8_t p : kSupportedPids) {
                if (p <= pid || p > pid + 0x20) continue;
                const int bit = p - pid - 1;
                mask[bit / 8] = static_cast<std::uint8_t>(mask[bit / 8] | (0x80 >> (bit % 8)));
            }
            data.assign(mask, mask + 4);
            break;
        }
        case 0x01:
            data = {static_cast<std::uint8_t>(std::min<std::size_t>(options_.storedCodes.size(), 127)), 0x07,
                    0x65, 0x00};
            break;
        case 0x03:
            data = {vehicle_.fuelStatus(), 0x00};
            break;
        case 0x04:
            data = {static_cast<std::uint8_t>(std::clamp(vehicle_.throttle(), 0, 255))};
            break;
        case 0x05:
            data = {static_cast<std::uint8_t>(std::clamp(vehicle_.coolantTemp() + 40, 0, 255))};
            break;
        case 0x06:
            data = {TrimByte(vehicle_.shortTrim())};
            break;
        case 0x07:
            data = {TrimByte(vehicle_.longTrim())};
            break;
        case 0x0C: {
            const int quarter = std::clamp(vehicle_.engineRpm() * 4, 0, 0xFFFF);
            data = {static_cast<std::uint8_t>(quarter >> 8), static_cast<std::uint8_t>(quarter & 0xFF)};
            break;
        }
        case 0x0D:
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
            data = {static_cast<std::uint8_t>(vehicle_.closedLoop() ? 90 : 20),
                    TrimByte(vehicle_.shortTrim())};
            break;
        case 0x1C:
            data = {0x06};
            break;
        default:
            return {"NO DATA"};
    }
    data.insert(data.begin(), {0x41, pid});
    return {Bytes(data)};
}

std::vector<std::string> ObdAdapterSimulator::CodeLines(std::uint8_t response,
                                                        const std::vector<std::uint16_t>& codes) const {
    std::vector<std::uint8_t> bytes;
    if (options_.can) {
        bytes = {response, static_cast<std::uint8_t>(codes.size())};
        for (auto code : codes)
            bytes.insert(bytes.end(),
                         {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
        if (bytes.size() <= 7) return {Bytes(bytes)};
        // A long list travels as a multi-frame message: its length, then numbered lines of 6 and 7 bytes.
        char length[24];
        std::snprintf(length, sizeof length, "%03zX", bytes.size());
        std::vector<std::string> lines = {length};
        std::size_t at = 0;
        for (int line = 0; at < bytes.size(); ++line) {
            const std::size_t take = line == 0 ? 6 : 7;
            std::vector<std::uint8_t> part(
                bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + take, bytes.size())));
            part.resize(take, 0x00);
            at += take;
            lines.push_back(std::to_string(line % 16) + (spaces_ ? ": " : ":") + Bytes(part));
        }
        return lines;
    }
    // ISO 9141: one frame per three codes, padded with 0000.
    std::vector<std::string> lines;
    std::size_t at = 0;
    do {
        std::vector<std::uint8_t> frame = {response};
        for (int n = 0; n < 3; ++n, ++at) {
            const std::uint16_t code = at < codes.size() ? codes[at] : 0;
            frame.insert(frame.end(),
                         {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
        }
        lines.push_back(Bytes(frame));
    } while (at < codes.size());
    return lines;
}

std::string ObdAdapterSimulator::DumpJson() const {
    JsonWriter json;
    json.BeginObject().Key("storedCodes").BeginArray();
    for (auto code : options_.storedCodes) json.Number(code);
    json.EndArray().Key("pendingCodes").BeginArray();
    for (auto code : options_.pendingCodes) json.Number(code);
    json.EndArray().Key("clears").Number(clears_).Key("commands").Number(commands_);
    // The short and long trim as the adapter codes them now (percent * 128 / 100 + 128): what a reader of the
    // trims gets, a little coarser than the vehicle's own values.
    json.Key("trimBytes").BeginArray();
    json.Number(TrimByte(vehicle_.shortTrim())).Number(TrimByte(vehicle_.longTrim()));
    json.EndArray().EndObject();
    // The vehicle's state follows as its own member.
    std::string text = json.Text();
    text.pop_back();
    return text + ",\"vehicle\":" + vehicle_.DumpJson() + "}";
}

}  // namespace k42::sim
