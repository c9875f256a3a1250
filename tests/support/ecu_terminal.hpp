#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "link/ecu_frame.hpp"

namespace k42::test {

inline void EnsureCoreApplication() {
    static int argc = 1;
    static char name[] = "platform-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs the event loop (nested, when called inside a handler) until the condition holds or the limit passes.
inline bool RunUntil(const std::function<bool()>& done, int limitMs = 10'000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for a while, for what must not happen in it.
inline void RunFor(int ms) { RunUntil([] { return false; }, ms); }

// The ECU's end of a pseudo-terminal: the test reads what the PC sent and writes the ECU's bytes.
class EcuTerminal {
public:
    using Bytes = std::vector<std::uint8_t>;

    EcuTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slavePath_ = ptsname(master_);
    }
    ~EcuTerminal() { HangUp(); }
    EcuTerminal(const EcuTerminal&) = delete;
    EcuTerminal& operator=(const EcuTerminal&) = delete;

    const std::string& slavePath() const { return slavePath_; }

    // Everything the PC has sent that no call took yet.
    Bytes Received() {
        std::uint8_t buffer[256];
        for (ssize_t n; master_ >= 0 && (n = read(master_, buffer, sizeof buffer)) > 0;)
            received_.insert(received_.end(), buffer, buffer + n);
        return std::exchange(received_, {});
    }
    // Whether the PC has sent a request with this code since the last call that found one.
    bool Requested(std::uint8_t code) {
        Bytes fresh = Received();
        pending_.insert(pending_.end(), fresh.begin(), fresh.end());
        for (std::size_t i = 0; i + 2 < pending_.size(); ++i) {
            if (pending_[i] == 0xFD && pending_[i + 2] == code) {
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i + 3));
                return true;
            }
        }
        return false;
    }
    bool Write(const Bytes& bytes) {
        return master_ >= 0 && write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    bool Reply(std::uint8_t code, const Bytes& payload) { return Write(BuildEcuFrame(code, payload)); }
    // As a UART without FIFO sends them: one byte at a time, each after the time the one before takes at
    // 19200 baud with 11 bits a byte.
    bool WriteAtLinePace(const Bytes& bytes) {
        for (std::uint8_t byte : bytes) {
            if (!Write({byte})) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(573));
        }
        return true;
    }
    void HangUp() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string slavePath_;
    Bytes received_;
    Bytes pending_;
};

}  // namespace k42::test
