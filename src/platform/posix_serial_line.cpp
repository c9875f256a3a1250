#ifndef _WIN32
#include "platform/posix_serial_line.hpp"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include "platform/port_holder.hpp"

namespace k42::platform {

namespace {

constexpr int kBitsPerByte = 11;  // start, 8 data, 2 stop
// A frame's length is one byte: no owner awaits more, and a garbage length makes it wait no longer than that.
constexpr std::size_t kMostAwaited = 255;
// Beyond the bytes' own time: the far end's pacing and the timer's own lateness.
constexpr int kAwaitMarginMs = 1;
// How long a write waits for room in a full output buffer beyond the time its bytes take on the line.
constexpr auto kWriteSlack = std::chrono::milliseconds(500);

speed_t SpeedOf(int baudRate) {
    switch (baudRate) {
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return B0;
    }
}

bool IsHangUp(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

#ifdef __linux__
constexpr int kLowLatencyFlag = static_cast<int>(ASYNC_LOW_LATENCY);
#endif

}  // namespace

PosixSerialLine::PosixSerialLine(int baudRate, std::filesystem::path sysfsRoot, SlowAdapterNotice& notice)
    : baudRate_(baudRate), sysfsRoot_(std::move(sysfsRoot)), notice_(notice) {}

PosixSerialLine::~PosixSerialLine() {
    Close();
    for (int fd : {wakeRead_, wakeWrite_})
        if (fd >= 0) ::close(fd);
}

bool PosixSerialLine::Open(const std::string& deviceName) {
    Close();
    deniedAccess_ = false;
    inUse_ = false;
    const std::string path = DevicePathOfPort(deviceName);
    if (SpeedOf(baudRate_) == B0) return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        deniedAccess_ = errno == EACCES;
        inUse_ = errno == EBUSY;  // another program holds it with TIOCEXCL
        return false;
    }
    fd_ = fd;
    // TIOCEXCL keeps other openers out (not root); the lock also keeps out programs that run as root.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        inUse_ = errno == EWOULDBLOCK;
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (!Configure()) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    AskLowLatency(deviceName);
    if (notifier_) notifier_->setSocket(fd_);
    Watch();
    return true;
}

// A device that takes no line settings is no serial port (a regular file, say): it is refused before anything
// is written to it.
bool PosixSerialLine::Configure() {
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) return false;
    ::ioctl(fd_, TIOCEXCL);
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                               IXOFF | IXANY | INPCK);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CRTSCTS);
    settings.c_cflag |= static_cast<tcflag_t>(CS8 | CSTOPB | CLOCAL | CREAD);
    // With one byte as the minimum a non-blocking read of an empty port fails with EAGAIN instead of returning
    // 0, so that 0 means the far end hung up; the port is still reported readable from its first byte on.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, SpeedOf(baudRate_)) != 0 || ::cfsetospeed(&settings, SpeedOf(baudRate_)) != 0 ||
        ::tcsetattr(fd_, TCSANOW, &settings) != 0)
        return false;
    // A pseudo-terminal has no modem lines and refuses this; a real port takes it.
    const int modemLines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIC, &modemLines);
    ::tcflush(fd_, TCIOFLUSH);
    return true;
}

// Silently nothing where the driver has no such setting: a pseudo-terminal, a port on another system.
void PosixSerialLine::AskLowLatency(const std::string& deviceName) {
#ifdef __linux__
    serial_struct serial{};
    if (::ioctl(fd_, TIOCGSERIAL, &serial) == 0 && !(serial.flags & kLowLatencyFlag)) {
        serial.flags |= kLowLatencyFlag;
        lowLatencyAsked_ = ::ioctl(fd_, TIOCSSERIAL, &serial) == 0;
    }
#endif
    struct stat device{};
    if (::fstat(fd_, &device) != 0 || !S_ISCHR(device.st_mode)) return;
    latencyTimer_.emplace(sysfsRoot_, major(device.st_rdev), minor(device.st_rdev));
    if (const std::optional<int> slowMs = latencyTimer_->Settle())
        notice_.Report(SlowAdapter{deviceName, *slowMs, latencyTimer_->path()});
}

void PosixSerialLine::GiveBackLatency() {
    if (latencyTimer_) latencyTimer_->Restore();
    latencyTimer_.reset();
#ifdef __linux__
    serial_struct serial{};
    if (lowLatencyAsked_ && ::ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
        serial.flags &= ~kLowLatencyFlag;
        ::ioctl(fd_, TIOCSSERIAL, &serial);
    }
#endif
    lowLatencyAsked_ = false;
}

void PosixSerialLine::Close() {
    if (notifier_) notifier_->setEnabled(false);
    if (awaiting_) awaiting_->stop();
    if (fd_ < 0) return;
    GiveBackLatency();
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

// The adapter was pulled or the far end of a pseudo-terminal closed: the link's silence supervision reopens
// the port by its name.
void PosixSerialLine::HangUp() { Close(); }

void PosixSerialLine::Write(std::span<const std::uint8_t> bytes) {
    const auto lineTime = std::chrono::microseconds(static_cast<std::int64_t>(bytes.size()) * kBitsPerByte *
                                                    1'000'000 / baudRate_);
    const auto deadline = std::chrono::steady_clock::now() + lineTime + kWriteSlack;
    std::size_t written = 0;
    while (fd_ >= 0 && written < bytes.size()) {
        const ssize_t count = ::write(fd_, bytes.data() + written, bytes.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && IsHangUp(errno)) return HangUp();
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
        // The driver's buffer is full: wait for room, but never longer than the bytes could take to leave.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd port{fd_, POLLOUT, 0};
        ::poll(&port, 1, static_cast<int>(left.count()));
    }
}

void PosixSerialLine::Drain() {
    if (fd_ < 0) return;
    while (::tcdrain(fd_) != 0 && errno == EINTR) {
    }
}

std::size_t PosixSerialLine::Read(std::span<std::uint8_t> buffer) {
    if (fd_ < 0 || buffer.empty()) return 0;
    for (;;) {
        const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
        if (count > 0) return static_cast<std::size_t>(count);
        if (count < 0 && errno == EINTR) continue;
        if (count == 0 || IsHangUp(errno)) HangUp();
        return 0;
    }
}

bool PosixSerialLine::NotifyArrival(std::function<void()> handler) {
    handler_ = std::move(handler);
    if (!handler_) {
        if (notifier_) notifier_->setEnabled(false);
        if (awaiting_) awaiting_->stop();
        return true;
    }
    if (!notifier_) {
        notifier_ = std::make_unique<QSocketNotifier>(QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { Tell(); });
        awaiting_ = std::make_unique<QTimer>();
        awaiting_->setSingleShot(true);
        awaiting_->setTimerType(Qt::PreciseTimer);
        QObject::connect(awaiting_.get(), &QTimer::timeout, awaiting_.get(), [this] { Tell(); });
        if (fd_ >= 0) notifier_->setSocket(fd_);
    }
    Watch();
    return true;
}

// Nothing the owner could act on arrives before count more bytes: the port is not watched meanwhile. The
// owner reads what is there when the timer fires and asks again if the frame is still short (an ECU that
// pauses mid-frame); when it then reads nothing, the port is watched again.
void PosixSerialLine::AwaitBytes(std::size_t count) {
    if (!notifier_ || !handler_ || fd_ < 0) return;
    if (count <= 1) {
        awaiting_->stop();
        Watch();
        return;
    }
    notifier_->setEnabled(false);
    awaiting_->start(AwaitMs(count));
}

int PosixSerialLine::AwaitMs(std::size_t count) const {
    const auto bits = static_cast<std::int64_t>(std::min(count, kMostAwaited)) * kBitsPerByte * 1000;
    return static_cast<int>((bits + baudRate_ - 1) / baudRate_) + kAwaitMarginMs;
}

void PosixSerialLine::Watch() {
    if (notifier_ && fd_ >= 0 && handler_ && !telling_ && !awaiting_->isActive() && !notifier_->isEnabled())
        notifier_->setEnabled(true);
}

// From the notifier or the timer. Not again while the handler runs: a timer that fires inside a nested loop the
// handler opened ends its wait there, and the port is watched once the handler has returned.
void PosixSerialLine::Tell() {
    if (telling_ || !handler_ || fd_ < 0) return;
    notifier_->setEnabled(false);
    awaiting_->stop();
    telling_ = true;
    const std::function<void()> handler = handler_;
    handler();
    telling_ = false;
    Watch();
}

void PosixSerialLine::MakeWaker() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;  // without it a wait ends by its time alone
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
}

bool PosixSerialLine::WaitForArrival(std::chrono::microseconds timeout) {
    if (fd_ < 0) return false;
    if (woken_.exchange(false)) return true;
    std::call_once(wakerMade_, [this] { MakeWaker(); });
    timeout = std::max(timeout, std::chrono::microseconds(0));
    // The next read takes the bytes; a hang-up ends the wait as well and is seen there.
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec limit{static_cast<time_t>(seconds.count()),
                         static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout - seconds).count())};
    ::ppoll(fds, wakeRead_ >= 0 ? 2 : 1, &limit, nullptr);
    if (fds[1].revents & POLLIN) {
        char scrap[64];
        while (::read(wakeRead_, scrap, sizeof scrap) > 0) {
        }
    }
    woken_ = false;
    return true;
}

void PosixSerialLine::WakeWaiter() {
    woken_ = true;
    std::call_once(wakerMade_, [this] { MakeWaker(); });
    const char wake = 1;
    if (wakeWrite_ >= 0 && ::write(wakeWrite_, &wake, 1) < 0) {
        // A full pipe already holds a wake.
    }
}

}  // namespace k42::platform
#endif
