/*
 * Turns the answers to the stored and pending code requests into fixed code lists, and clears
 * codes on request. ReadTroubleCodes sends each request and hands the port's messages to
 * ParseTroubleCodes, which filters them by response byte, orders them by source and decodes them
 * by protocol.
 */
#include "calib/trouble_codes.hpp"

#include <algorithm>

namespace k42 {
namespace {

constexpr std::size_t kFrameLength = 7;
constexpr std::size_t kCodesPerFrame = 3;

// High byte first: 0x01, 0x33 gives 0x0133. The caller must make sure that i + 1 is inside data.
std::uint16_t CodeAt(const std::vector<std::uint8_t>& data, std::size_t i) {
    return static_cast<std::uint16_t>((data[i] << 8) | data[i + 1]);
}

}  // namespace

std::optional<int> ParseTroubleCodes(const std::vector<ObdMessage>& messages, std::uint8_t responseByte,
                                     bool canProtocol, std::array<std::uint16_t, ObdValues::kMaxCodes>& codes) {
    codes.fill(0);
    std::vector<const ObdMessage*> answers;
    for (const auto& message : messages)
        if (!message.data.empty() && message.data[0] == responseByte) answers.push_back(&message);
    // The sort must be stable: frames from one source keep their arrival order, which the
    // end-of-list rule below relies on. A message without a source sorts as address 0.
    std::stable_sort(answers.begin(), answers.end(), [](const ObdMessage* a, const ObdMessage* b) {
        return a->source.value_or(0) < b->source.value_or(0);
    });
    std::size_t taken = 0;
    bool answered = false;
    auto take = [&](std::uint16_t code) {
        if (taken < codes.size()) codes[taken++] = code;
    };
    // Sources whose list has ended, kept across messages so that later frames from them add no
    // codes. Messages without a source count as one unit.
    std::vector<std::optional<std::uint32_t>> ended;
    for (const ObdMessage* answer : answers) {
        const auto& data = answer->data;
        if (canProtocol) {
            if (data.size() < 2) continue;
            const std::size_t k = data[1];
            // Two codes need 2 + 2 * 2 = 6 bytes; a shorter answer is skipped whole and does not
            // count as answered.
            if (2 + 2 * k > data.size()) continue;
            answered = true;
            for (std::size_t n = 0; n < k; ++n) take(CodeAt(data, 2 + 2 * n));
            continue;
        }
        // Headerless ISO frames may come run together in one message.
        for (std::size_t frame = 0; frame < data.size(); frame += kFrameLength) {
            if (data[frame] != responseByte) continue;
            answered = true;
            for (std::size_t n = 0; n < kCodesPerFrame; ++n) {
                const std::size_t at = frame + 1 + 2 * n;
                // A cut-off last frame still gives the codes that are there in full.
                if (at + 1 >= data.size()) break;
                if (std::find(ended.begin(), ended.end(), answer->source) != ended.end()) break;
                const std::uint16_t code = CodeAt(data, at);
                if (code == 0) {
                    ended.push_back(answer->source);
                    break;
                }
                take(code);
            }
        }
    }
    // An answer with no codes returns 0, which callers can tell from no answer.
    if (!answered) return std::nullopt;
    return static_cast<int>(taken);
}

bool ReadTroubleCodes(ObdPort& port, ObdValues& values) {
    port.Command("03\r");
    const auto stored = ParseTroubleCodes(port.messages(), 0x43, values.canProtocol, values.storedCodes);
    values.storedCount = stored.value_or(0);
    port.Command("07\r");
    const auto pending = ParseTroubleCodes(port.messages(), 0x47, values.canProtocol, values.pendingCodes);
    values.pendingCount = pending.value_or(0);
    return stored && pending;
}

bool ClearTroubleCodes(ObdPort& port) {
    port.Command("04\r");
    return std::any_of(port.messages().begin(), port.messages().end(),
                       [](const ObdMessage& message) { return !message.data.empty() && message.data[0] == 0x44; });
}

}  // namespace k42
