#include "paced_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace k42::simhost {

void PacedWriter::Enqueue(std::span<const std::uint8_t> bytes) {
    queue_.insert(queue_.end(), bytes.begin(), bytes.end());
}

std::optional<std::chrono::nanoseconds> PacedWriter::NextDueIn(Clock::time_point now) const {
    if (queue_.empty()) return std::nullopt;
    return std::max(std::chrono::nanoseconds{0},
                    std::chrono::duration_cast<std::chrono::nanoseconds>(nextDue_ - now));
}

void PacedWriter::WriteDue(int fd, Clock::time_point now) {
    if (queue_.empty() || now < nextDue_) return;
    const std::uint8_t byte = queue_.front();
    ssize_t written = 0;
    do {
        written = ::write(fd, &byte, 1);
    } while (written < 0 && errno == EINTR);
    queue_.pop_front();
    // The next byte follows one byte time after this one really went out, so a late wake-up never makes
    // several bytes leave at once.
    nextDue_ = now + kByteTime;
}

}  // namespace k42::simhost
