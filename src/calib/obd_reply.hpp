#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k42 {

// The bytes of the engine control unit's answer to the last command.
struct ObdReply {
    static constexpr std::size_t kMaxBytes = 256;
    std::array<std::uint8_t, kMaxBytes> bytes{};
    std::size_t count = 0;

    std::uint8_t operator[](std::size_t i) const { return i < count ? bytes[i] : 0; }
};

// One control unit's answer within a reply. The source is the unit's address when the adapter shows headers
// (the CAN identifier such as 0x7E8 or 0x18DAF110, or the source byte of a J1850 / ISO 9141 / ISO 14230
// header); without headers the units cannot be told apart.
struct ObdMessage {
    std::optional<std::uint32_t> source;
    std::vector<std::uint8_t> data;
};

// Reads an adapter's reply text into the answering units' messages, whatever the adapter's echo, spaces and
// headers settings:
// - the first line is dropped only when it repeats the command (the echo);
// - a line of anything but upper-case hexadecimal digits and spaces is a status line ("SEARCHING...",
//   "NO DATA", "BUS INIT: ...OK", "?") and carries no bytes;
// - with headers, a CAN frame's PCI byte gives the length of a single frame and joins first and consecutive
//   frames of one unit; a J1850 / ISO header's three bytes and the checksum after the data are dropped;
// - without headers, a multi-line CAN answer is its length line ("00A") and numbered lines ("0:", "1:").
// Everything after the first ">" is ignored; a message keeps at most ObdReply::kMaxBytes bytes.
std::vector<ObdMessage> ReadObdMessages(std::string_view text, std::string_view command);

// The lines of a reply text other than the echo and empty lines, each without surrounding spaces.
std::vector<std::string> ObdReplyLines(std::string_view text, std::string_view command);

// The engine control unit's answer among the messages to a request: the messages starting with the
// request's positive response byte (its mode + 0x40) and, for modes 01, 02 and 09, the requested PID; of
// those the one from the lowest address (0x7E8 first on CAN), or the first when the adapter showed no
// headers. Empty when no unit answered the request.
ObdReply EngineAnswer(const std::vector<ObdMessage>& messages, std::string_view command);

}  // namespace k42
