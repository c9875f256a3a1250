/*
 * Turns an adapter's reply text into messages per answering unit and picks the engine's answer
 * from them. ObdReplyLines cuts the text into lines, LineDigits separates data lines from status
 * lines, and ReadObdMessages decides from the digit count and the leading bytes which framing a
 * line has. MessageCollector joins the parts of long answers in the order the lines arrive and
 * trims them only in Take(), once everything has been added. EngineAnswer works on the finished
 * messages alone, so it must be given the same command the text was read for.
 */
#include "calib/obd_reply.hpp"

#include <algorithm>
#include <cctype>
#include <span>

namespace k42 {
namespace {

// Lower-case letters give -1, which is what makes LineDigits treat a line containing one as status
// text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Upper case without spaces or line ends makes the echo test independent of how the command was
// typed: "01 0c" and "010C" compare equal.
std::string Compact(std::string_view text) {
    std::string compact;
    for (char c : text)
        if (c != ' ' && c != '\r' && c != '\n')
            compact += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return compact;
}

std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

// The hexadecimal digits of a data line, or nothing for a status line. Bytes are pairs of digits; only the
// first group may have three (an 11-bit CAN identifier or the length line of a multi-line answer), which
// without spaces shows as an odd number of digits.
std::optional<std::string> LineDigits(std::string_view body, bool numbered) {
    std::string digits;
    std::vector<std::size_t> groups;
    std::size_t group = 0;
    for (char c : body) {
        if (c == ' ') {
            if (group != 0) groups.push_back(group);
            group = 0;
        } else if (HexDigit(c) >= 0) {
            digits += c;
            ++group;
        } else {
            return std::nullopt;
        }
    }
    if (group != 0) groups.push_back(group);
    if (groups.empty()) return std::nullopt;
    if (groups.size() == 1) {
        // One unbroken group: an odd count from three up means three leading digits in front of
        // whole bytes, so "7E803410D32" passes with 11 digits. A numbered line has no identifier,
        // so an odd count there means a damaged line, which is dropped.
        if (digits.size() % 2 != 0 && (numbered || digits.size() < 3)) return std::nullopt;
        return digits;
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const bool identifier = i == 0 && groups[i] == 3 && !numbered;
        if (groups[i] != 2 && !identifier) return std::nullopt;
    }
    return digits;
}

std::vector<std::uint8_t> Pairs(std::string_view digits) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1])));
    return bytes;
}

// The three header bytes of a J1850 (48 6B or 41 6B, then the source) or ISO 14230 (format byte with its
// top bit set, the tester F1, then the source) answer. No answer to our requests begins with these pairs:
// a positive answer starts 0x41..0x4F with a PID other than 0x6B, a negative one 0x7F.
bool IsLegacyHeader(const std::vector<std::uint8_t>& bytes) {
    // Three header bytes, one data byte and the checksum are the least a framed answer can have;
    // LegacyFrame relies on this for its iterators.
    if (bytes.size() < 5) return false;
    return ((bytes[0] == 0x48 || bytes[0] == 0x41) && bytes[1] == 0x6B) ||
           ((bytes[0] & 0x80) && bytes[1] == 0xF1);
}

// Collects messages in arrival order. Unfinished ones are remembered by index, since adding to
// messages_ may move its elements and would leave a pointer dangling.
class MessageCollector {
  public:
    void Headerless(std::vector<std::uint8_t> bytes) { Add(std::nullopt, std::move(bytes)); }

    // A 29-bit CAN identifier in front of the frame: priority 18, DA, target, source.
    static bool IsLongIdentifier(const std::vector<std::uint8_t>& bytes) {
        return bytes.size() >= 5 && bytes[0] == 0x18 && bytes[1] == 0xDA;
    }

    void CanFrame(std::uint32_t source, std::span<const std::uint8_t> frame) {
        if (frame.empty()) return;
        const unsigned kind = frame[0] >> 4;
        if (kind == 0) {
            // The low four bits are the data length, which cuts off padding: 03 41 0D 32 00 00 00
            // 00 gives 41 0D 32. A frame cut short yields just the bytes that came.
            const std::size_t length = std::min<std::size_t>(frame[0] & 0x0F, frame.size() - 1);
            Add(source, {frame.begin() + 1, frame.begin() + 1 + static_cast<std::ptrdiff_t>(length)});
        } else if (kind == 1 && frame.size() >= 2) {
            // The index is taken before Add, so it names the message about to be added. The length
            // has 12 bits: 10 14 announces 0x014 = 20 bytes, of which a full eight-byte frame
            // brings the first six.
            open_.push_back(
                {source, messages_.size(), static_cast<std::size_t>((frame[0] & 0x0F) << 8 | frame[1])});
            Add(source, {frame.begin() + 2, frame.end()});
        } else if (kind == 2) {
            // A consecutive frame loses its PCI byte and joins what its own unit has open, so
            // interleaved answers from two units stay apart. Without an earlier first frame from
            // that unit it is dropped.
            for (const auto& open : open_)
                if (open.source == source) Append(open.index, frame.subspan(1));
        }
    }

    void LegacyFrame(const std::vector<std::uint8_t>& bytes) {
        Add(bytes[2], {bytes.begin() + 3, bytes.end() - 1});  // the last byte is the checksum
    }

    void LengthLine(std::size_t length) {
        open_.push_back({std::nullopt, messages_.size(), length});
        Add(std::nullopt, {});
        numbered_ = messages_.size() - 1;
    }

    void NumberedLine(const std::vector<std::uint8_t>& bytes) {
        // Numbered lines without a length line still form a message, but Take() then has no length
        // to cut its padding by.
        if (!numbered_) {
            Add(std::nullopt, {});
            numbered_ = messages_.size() - 1;
        }
        Append(*numbered_, bytes);
    }

    std::vector<ObdMessage> Take() {
        for (const auto& open : open_) {
            auto& data = messages_[open.index].data;
            if (data.size() > open.length) data.resize(open.length);
        }
        return std::move(messages_);
    }

  private:
    struct Open {
        std::optional<std::uint32_t> source;
        std::size_t index;
        std::size_t length;
    };

    void Add(std::optional<std::uint32_t> source, std::vector<std::uint8_t> data) {
        if (data.size() > ObdReply::kMaxBytes) data.resize(ObdReply::kMaxBytes);
        messages_.push_back({source, std::move(data)});
    }
    void Append(std::size_t index, std::span<const std::uint8_t> bytes) {
        auto& data = messages_[index].data;
        const std::size_t room = ObdReply::kMaxBytes - std::min(data.size(), ObdReply::kMaxBytes);
        data.insert(data.end(), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
    }

    std::vector<ObdMessage> messages_;
    std::vector<Open> open_;
    std::optional<std::size_t> numbered_;
};

}  // namespace

std::vector<std::string> ObdReplyLines(std::string_view text, std::string_view command) {
    text = text.substr(0, text.find('>'));
    const std::string echo = Compact(command);
    std::vector<std::string> lines;
    bool first = true;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const std::string_view line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        // Only the first line can be the echo: an adapter with echo off starts with its answer, and no answer
        // repeats the request (a positive answer starts with the mode + 0x40).
        const bool isEcho = first && !echo.empty() && Compact(line) == echo;
        first = false;
        if (!isEcho) lines.emplace_back(line);
    }
    return lines;
}

std::vector<ObdMessage> ReadObdMessages(std::string_view text, std::string_view command) {
    MessageCollector messages;
    for (const std::string& line : ObdReplyLines(text, command)) {
        std::string_view body = line;
        const bool numbered = body.size() >= 2 && HexDigit(body[0]) >= 0 && body[1] == ':';
        if (numbered) body.remove_prefix(2);
        const auto digits = LineDigits(body, numbered);
        if (!digits) continue;
        if (numbered) {
            messages.NumberedLine(Pairs(*digits));
        } else if (digits->size() == 3) {
            messages.LengthLine(static_cast<std::size_t>(std::stoul(*digits, nullptr, 16)));
        } else if (digits->size() % 2 != 0) {
            const std::vector<std::uint8_t> frame = Pairs(std::string_view(*digits).substr(3));
            messages.CanFrame(static_cast<std::uint32_t>(std::stoul(digits->substr(0, 3), nullptr, 16)),
                              frame);
        } else {
            std::vector<std::uint8_t> bytes = Pairs(*digits);
            if (MessageCollector::IsLongIdentifier(bytes)) {
                const auto source =
                    static_cast<std::uint32_t>(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]);
                messages.CanFrame(source, std::span(bytes).subspan(4));
            } else if (IsLegacyHeader(bytes)) {
                messages.LegacyFrame(bytes);
            } else {
                messages.Headerless(std::move(bytes));
            }
        }
    }
    return messages.Take();
}

ObdReply EngineAnswer(const std::vector<ObdMessage>& messages, std::string_view command) {
    ObdReply reply;
    const std::string request = Compact(command);
    // A command with a character that is no hexadecimal digit, such as ATZ, has no mode to match
    // and gets the empty reply.
    if (request.size() < 2 ||
        !std::all_of(request.begin(), request.end(), [](char c) { return HexDigit(c) >= 0; }))
        return reply;
    const auto mode = static_cast<std::uint8_t>(HexDigit(request[0]) * 16 + HexDigit(request[1]));
    // Answers of services 01, 02 and 09 repeat the PID asked for.
    const bool withPid = (mode == 0x01 || mode == 0x02 || mode == 0x09) && request.size() >= 4;
    const auto pid =
        withPid ? static_cast<std::uint8_t>(HexDigit(request[2]) * 16 + HexDigit(request[3])) : 0;
    const ObdMessage* best = nullptr;
    for (const auto& message : messages) {
        const auto& data = message.data;
        if (data.empty() || data[0] != static_cast<std::uint8_t>(mode + 0x40)) continue;
        if (withPid && (data.size() < 2 || data[1] != pid)) continue;
        // A message with a source beats one without, and a lower source beats a higher; on a tie
        // the earlier stays. With 7E9 before 7E8, the second replaces the first.
        if (!best || (message.source && (!best->source || *message.source < *best->source))) best = &message;
    }
    if (!best) return reply;
    reply.count = std::min(best->data.size(), ObdReply::kMaxBytes);
    std::copy_n(best->data.begin(), reply.count, reply.bytes.begin());
    return reply;
}

}  // namespace k42
