/*
 * Cuts checked frames out of a circular byte store: Append advances the write index, ExtractFrame
 * the read index, and equal indices mean empty.
 */
#include "link/rx_ring.hpp"

#include "link/ecu_frame.hpp"

namespace k42 {

void RxRing::Append(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        storage_[writeIndex_] = b;
        writeIndex_ = Next(writeIndex_);
    }
}

bool RxRing::ExtractFrame(RxFrame& frame) {
    for (;;) {
        while (readIndex_ != writeIndex_ && storage_[readIndex_] != kEcuSync) readIndex_ = Next(readIndex_);
        if (readIndex_ == writeIndex_) return false;

        const std::size_t lengthAt = Next(readIndex_);
        if (lengthAt == writeIndex_) return false;
        const std::size_t length = storage_[lengthAt];
        if (length < RxFrame::kMinLength || length > RxFrame::kCapacity) {
            // Resumes at the length byte, which may itself be a sync byte.
            readIndex_ = lengthAt;
            continue;
        }

        std::size_t at = lengthAt;
        auto sum = kEcuSync;
        for (std::size_t i = 1; i < length; ++i) {
            // readIndex_ still points at the sync byte, so the next call starts this frame again;
            // the caller's frame may be partly overwritten.
            if (at == writeIndex_) return false;
            frame.bytes_[i] = storage_[at];
            sum = static_cast<std::uint8_t>(sum + storage_[at]);
            at = Next(at);
        }
        if (sum != 0) {
            ++droppedFrames_;
            readIndex_ = lengthAt;
            continue;
        }
        readIndex_ = at;
        return true;
    }
}

std::size_t RxRing::BytesStillNeeded() const {
    // Adding kSize keeps the difference positive after a wrap: write 2, read 1022 gives 4 held.
    const std::size_t held = (writeIndex_ + kSize - readIndex_) % kSize;
    if (held < 2) return RxFrame::kMinLength - held;
    const std::size_t length = storage_[Next(readIndex_)];
    return storage_[readIndex_] == kEcuSync && length > held ? length - held : 1;
}

}  // namespace k42
