#include "platform/adapter_latency.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif
#include <charconv>
#include <string_view>

namespace k42::platform {

namespace {

// FTDI takes 1 to 255 ms; anything else read there is not a latency timer.
constexpr int kLongestTimerMs = 255;

}  // namespace

LatencyStep NextLatencyStep(std::optional<int> timerMs, bool writable) {
    if (!timerMs || *timerMs <= kHighestQuickLatencyMs) return LatencyStep::LeaveAlone;
    return writable ? LatencyStep::Lower : LatencyStep::Tell;
}

// From the tty's own node (what /sys/class/tty/<name> links to) to its device, which is where a USB serial
// driver puts the timer: the same file as /sys/bus/usb-serial/devices/<name>/latency_timer.
LatencyTimer::LatencyTimer(const std::filesystem::path& sysfsRoot, unsigned major, unsigned minor)
    : path_(sysfsRoot / "dev" / "char" / (std::to_string(major) + ":" + std::to_string(minor)) / "device" /
            "latency_timer") {}

std::optional<int> LatencyTimer::Settle() {
    const std::optional<int> before = Read();
    switch (NextLatencyStep(before, true)) {
        case LatencyStep::LeaveAlone: return std::nullopt;
        case LatencyStep::Tell: return before;
        case LatencyStep::Lower: break;
    }
    if (!Write(kLowLatencyMs)) return NextLatencyStep(before, false) == LatencyStep::Tell ? before : std::nullopt;
    replaced_ = before;
    // A driver may take the write and keep its own value.
    const std::optional<int> after = Read();
    return NextLatencyStep(after, false) == LatencyStep::Tell ? after : std::nullopt;
}

void LatencyTimer::Restore() {
    if (!replaced_) return;
    Write(*replaced_);
    replaced_.reset();
}

#ifndef _WIN32
// Without waiting (the file is no FIFO on a real system, but a tree in a test could hold anything) and no more
// than a number's worth.
std::optional<int> LatencyTimer::Read() const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[16];
    const ssize_t count = ::read(fd, text, sizeof text);
    ::close(fd);
    if (count <= 0) return std::nullopt;
    std::string_view number(text, static_cast<std::size_t>(count));
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.remove_suffix(1);
    int ms = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), ms);
    if (error != std::errc{} || end != number.data() + number.size() || ms < 0 || ms > kLongestTimerMs)
        return std::nullopt;
    return ms;
}

bool LatencyTimer::Write(int ms) const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string text = std::to_string(ms) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}
#else
// Windows shows an adapter's timer in its port settings only: there is nothing to read here.
std::optional<int> LatencyTimer::Read() const { return std::nullopt; }
bool LatencyTimer::Write(int) const { return false; }
#endif

void SlowAdapterNotice::Listen(Listener listener) {
    const std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
    if (listener_ && pending_ && !told_) {
        told_ = true;
        listener_(*pending_);
    }
}

void SlowAdapterNotice::Report(const SlowAdapter& adapter) {
    const std::lock_guard lock(mutex_);
    if (told_ || pending_) return;
    pending_ = adapter;
    if (!listener_) return;
    told_ = true;
    listener_(adapter);
}

SlowAdapterNotice& ProgramSlowAdapterNotice() {
    static SlowAdapterNotice notice;
    return notice;
}

}  // namespace k42::platform
