#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace k42::sim {

// The ECU's receiver: cuts PC-to-ECU frames (FD, total length, payload, checksum) out of bytes that arrive
// in any pieces. A candidate frame with an impossible length or a wrong checksum is dropped by skipping its
// sync byte only, so a good frame hidden inside the rejected bytes is still found.
//
// Thread: owned by one device; no locking.
class PcFrameParser {
  public:
    // No frame of the protocol is longer than 16 bytes; a longer length byte is line noise, and waiting for
    // that many bytes would swallow the frames that follow.
    static constexpr std::size_t kMaxFrameLength = 16;
    static constexpr std::size_t kMinFrameLength = 4;

    void Push(std::span<const std::uint8_t> bytes);

    // The payload (code first) of the next complete good frame, or nothing until more bytes arrive.
    std::optional<std::vector<std::uint8_t>> Next();

    // Bytes held back waiting for the rest of a frame.
    std::size_t Buffered() const { return buffer_.size(); }

  private:
    std::deque<std::uint8_t> buffer_;
};

}  // namespace k42::sim
