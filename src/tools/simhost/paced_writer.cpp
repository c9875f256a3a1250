/*
 * Lets queued bytes out one by one, each no sooner than a byte time after the last, either
 * straight to the descriptor or through the adapter hold, which passes them on in packets. The
 * caller asks NextDueIn how long to sleep, then calls WriteDue, which moves at most one byte off
 * the queue per call.
 */
#include "paced_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace k42::simhost {

namespace {

void WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        // A full non-blocking terminal ends up here, and the remaining bytes are dropped instead
        // of retried.
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void PacedWriter::SetAdapterLatency(std::chrono::milliseconds latency) {
    if (latency.count() > 0)
        hold_.emplace(latency);
    else
        hold_.reset();
}

void PacedWriter::Enqueue(std::span<const std::uint8_t> bytes) {
    queue_.insert(queue_.end(), bytes.begin(), bytes.end());
}

std::optional<std::chrono::nanoseconds> PacedWriter::NextDueIn(Clock::time_point now) const {
    std::optional<Clock::time_point> due;
    if (!queue_.empty()) due = nextDue_;
    // The earlier one wins: a byte due in 0.3 ms and a packet due in 2 ms give 0.3 ms.
    if (const auto packet = hold_ ? hold_->DueAt() : std::nullopt) due = due ? std::min(*due, *packet) : *packet;
    if (!due) return std::nullopt;
    // Something overdue gives zero, never a negative wait.
    return std::max(std::chrono::nanoseconds{0}, std::chrono::duration_cast<std::chrono::nanoseconds>(*due - now));
}

void PacedWriter::WriteDue(int fd, Clock::time_point now) {
    if (!queue_.empty() && now >= nextDue_) WriteByte(fd, now);
    if (!hold_) return;
    const std::vector<std::uint8_t> packet = hold_->Release(now);
    WriteAll(fd, packet.data(), packet.size());
}

void PacedWriter::WriteByte(int fd, Clock::time_point now) {
    const std::uint8_t byte = queue_.front();
    if (hold_)
        hold_->Take(byte, now);
    else
        WriteAll(fd, &byte, 1);
    queue_.pop_front();
    // The next byte follows one byte time after this one really went out, so a late wake-up never makes
    // several bytes leave at once.
    nextDue_ = now + kByteTime;
}

}  // namespace k42::simhost
