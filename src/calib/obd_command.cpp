/*
 * Talks to an OBD adapter over a serial line, one text command at a time. Command clears the last
 * results, drops late input, writes the text and collects the reply until the '>' prompt, then
 * parses it into messages, lines and the engine's answer. ProbeAdapter does without the prompt and
 * looks for a known adapter's name after a reset. Cancellation is polled between waits.
 */
#include "calib/obd_command.hpp"

#include <array>
#include <algorithm>
#include <span>

namespace k42 {
namespace {

constexpr int kProbeAttempts = 2;
constexpr int kProbeAnswerPauseMs = 900;
constexpr std::size_t kProbeReadLength = 32;

}  // namespace

// The adapter port's reads return when the buffer is full or when the read time-out has passed, with what
// arrived meanwhile.
std::size_t ObdPort::ReadWithTimeout(std::span<std::uint8_t> buffer) {
    const std::uint64_t start = clock_.TickMs();
    std::size_t count = 0;
    for (;;) {
        // Each read fills the part of the buffer still free, so pieces arriving apart end up
        // joined.
        count += line_.Read(buffer.subspan(count));
        if (count == buffer.size() || !line_.IsOpen()) return count;
        if (clock_.TickMs() - start >= static_cast<std::uint64_t>(kReadTimeoutMs)) return count;
        clock_.Sleep(kPromptPauseMs);
    }
}

// What is still waiting belongs to an earlier command (an answer that came after its wait had ended): read
// with the next command's reply it would shift every later reply by one.
void ObdPort::DiscardLateReplies() {
    std::array<std::uint8_t, kReadChunk> late{};
    while (line_.IsOpen() && line_.Read(late) > 0) {
    }
}

std::size_t ObdPort::Command(std::string_view text) {
    // Cleared before anything can fail, so a cancelled or unanswered command leaves no results of
    // the previous one.
    reply_.count = 0;
    messages_.clear();
    lines_.clear();
    if (cancelled_ && cancelled_()) return 0;
    DiscardLateReplies();
    line_.Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // Counts the retries after the first read, so n tries allow n + 1 reads.
    int tries = text.starts_with("0100") ? kFirstRequestPromptTries : kPromptTries;
    std::string replyText;
    std::array<std::uint8_t, kReadChunk> chunk{};
    bool prompt = false;
    for (;;) {
        const std::size_t count = ReadWithTimeout(chunk);
        // Text beyond the limit is dropped, but the prompt is sought in the whole chunk, so an
        // overlong reply still ends properly.
        const std::size_t room = kMaxReplyText - replyText.size();
        replyText.append(reinterpret_cast<const char*>(chunk.data()), std::min(count, room));
        if (std::find(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count), '>') !=
            chunk.begin() + static_cast<std::ptrdiff_t>(count)) {
            prompt = true;
            break;
        }
        if (tries == 0 || (cancelled_ && cancelled_())) break;
        --tries;
        clock_.Sleep(kPromptPauseMs);
    }
    // Without a prompt the reply may be incomplete, so none of it is parsed.
    if (!prompt) return 0;
    messages_ = ReadObdMessages(replyText, text);
    lines_ = ObdReplyLines(replyText, text);
    reply_ = EngineAnswer(messages_, text);
    return reply_.count;
}

bool ObdPort::Pause(int ms) {
    const std::uint64_t end = clock_.TickMs() + static_cast<std::uint64_t>(ms);
    // Sleeps in slices of at most kReadTimeoutMs, so a cancellation is noticed before a long pause
    // is over.
    for (std::uint64_t now = clock_.TickMs(); now < end && !(cancelled_ && cancelled_()); now = clock_.TickMs())
        clock_.Sleep(static_cast<int>(std::min<std::uint64_t>(end - now, kReadTimeoutMs)));
    return !(cancelled_ && cancelled_());
}

bool ObdPort::ProbeAdapter() {
    static constexpr std::string_view kReset = "ATZ\r";
    for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
        DiscardLateReplies();
        line_.Write(std::span(reinterpret_cast<const std::uint8_t*>(kReset.data()), kReset.size()));
        if (!Pause(kProbeAnswerPauseMs)) return false;
        std::array<std::uint8_t, kProbeReadLength> answer{};
        const std::size_t count = ReadWithTimeout(answer);
        const std::string_view text(reinterpret_cast<const char*>(answer.data()), count);
        // An echo of the command alone does not pass: the text must contain "327", as in ELM327.
        if (count > 3 && text.find("327") != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace k42
