#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace k42 {

// One frame cut out of the received bytes, laid out as on the wire: [0] stands for the sync byte, [1] is the
// length L, [2] the response code, [3 .. L-2] the payload, [L-1] the ECU's check byte.
class RxFrame {
public:
    static constexpr std::size_t kCapacity = 64;
    static constexpr std::size_t kMinLength = 4;  // sync, length, code, check

    std::uint8_t length() const { return bytes_[1]; }
    std::uint8_t code() const { return bytes_[2]; }
    std::span<const std::uint8_t> payload() const { return {bytes_.data() + 3, length() - kMinLength}; }
    // A payload byte that lies beyond the frame reads as 0.
    std::uint8_t payloadByte(std::size_t i) const { return i + kMinLength < length() ? bytes_[3 + i] : 0; }

private:
    friend class RxRing;
    std::array<std::uint8_t, kCapacity> bytes_{};
};

// The receive ring: bytes from the ECU in arbitrary pieces go in, whole frames come out, one per call,
// recognised by sync byte and length and accepted only when all their bytes add up to 0 modulo 256 (the ECU's
// check byte). A section value taken from a corrupted frame would be written back into the ECU by the
// comparator, so a frame that fails the check is dropped and counted; the read sequence asks for its section
// again because the section stays unread.
//
// Thread: UI thread only.
class RxRing {
public:
    static constexpr std::size_t kSize = 1024;

    void Append(std::span<const std::uint8_t> bytes);
    // Hunts for the next frame from the read position. A frame whose end has not arrived stays in the ring
    // from its sync byte on. A length byte that cannot describe a frame (below 4 or beyond the frame buffer) is
    // line noise: its sync byte is skipped and the hunt goes on. So is the sync byte of a frame that fails the
    // check, since its length byte may be the corrupted one and the true frame may start inside it.
    bool ExtractFrame(RxFrame& frame);

    // After a hunt that found no whole frame: how many more bytes must arrive before the next hunt can find one
    // (the rest of the frame held from its sync byte on; the shortest frame while no length is known).
    std::size_t BytesStillNeeded() const;
    // Whether the ring holds no byte: nothing of a frame has come.
    bool Empty() const { return readIndex_ == writeIndex_; }

    // Frames dropped because their bytes did not add up to 0.
    std::uint64_t droppedFrames() const { return droppedFrames_; }

    std::size_t readIndex() const { return readIndex_; }
    std::size_t writeIndex() const { return writeIndex_; }
    // Places both indices, as if the ring had already carried that many bytes (tests of the wrap-around).
    void ResetTo(std::size_t index) { readIndex_ = writeIndex_ = index % kSize; }

private:
    static std::size_t Next(std::size_t i) { return (i + 1) % kSize; }

    std::array<std::uint8_t, kSize> storage_{};
    std::size_t writeIndex_ = 0;
    std::size_t readIndex_ = 0;
    std::uint64_t droppedFrames_ = 0;
};

}  // namespace k42
