#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "calib/obd_reply.hpp"
#include "link/clock.hpp"
#include "link/serial_line.hpp"

namespace k42 {

// The adapter's line: ELM327 text commands, replies ending with the prompt ">".
//
// Thread: the thread that runs the adapter link (or k42ctl's), only.
class ObdPort {
  public:
    static constexpr std::size_t kMaxReplyText = 1024;
    static constexpr std::size_t kReadChunk = 256;
    // The adapter port's read time-out: a read returns what arrived, or nothing after this long.
    static constexpr int kReadTimeoutMs = 100;
    static constexpr int kPromptPauseMs = 10;
    static constexpr int kPromptTries = 150;
    // "0100" may first make the adapter search the vehicle's protocol, which takes seconds.
    static constexpr int kFirstRequestPromptTries = 1000;

    ObdPort(SerialLine& line, Clock& clock) : line_(line), clock_(clock) {}

    // Asked between the waits for a prompt: once it answers true, a command stops waiting and yields 0
    // bytes, so that a link told to end does not sit out the waits of an adapter that stopped answering.
    void SetCancel(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }

    // Sleeps for ms, or less once the cancel predicate answers true; false when it did.
    bool Pause(int ms);

    // Sends the command and waits for the prompt; returns the number of bytes of the engine control unit's
    // answer (0 without a prompt or without an answer to the request). Once cancelled, a command sends
    // nothing and yields 0 bytes.
    std::size_t Command(std::string_view text);
    // The engine control unit's answer (EngineAnswer), every unit's message, and the reply's lines without
    // the echo, of the last command.
    const ObdReply& reply() const { return reply_; }
    const std::vector<ObdMessage>& messages() const { return messages_; }
    const std::vector<std::string>& lines() const { return lines_; }

    // The adapter check: "ATZ", a pause, one read; an answer of more than three characters naming "327".
    // Up to two attempts.
    bool ProbeAdapter();

    // Reads once as the adapter port does: until the buffer is full or the read time-out has passed.
    std::size_t ReadWithTimeout(std::span<std::uint8_t> buffer);

    SerialLine& line() { return line_; }
    Clock& clock() { return clock_; }

  private:
    void DiscardLateReplies();

    SerialLine& line_;
    std::function<bool()> cancelled_;
    Clock& clock_;
    ObdReply reply_;
    std::vector<ObdMessage> messages_;
    std::vector<std::string> lines_;
};

}  // namespace k42
