#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace k42::platform {

// USB serial adapters hold received bytes until their latency timer runs out (FTDI: 16 ms unless told
// otherwise), so every answer the programs wait for comes that much later. The line asks the driver for low
// latency at open; where the driver shows its timer (FTDI's latency_timer beside the tty in sysfs) and it is
// still high, the line lowers it itself if this user may, and otherwise the program tells the fitter once.

// At most this much hold-back still leaves a flash and the link at about the line's own pace.
inline constexpr int kHighestQuickLatencyMs = 4;
// What the line writes into a timer it may lower: FTDI's smallest setting, the one its driver picks for low
// latency.
inline constexpr int kLowLatencyMs = 1;

enum class LatencyStep {
    LeaveAlone,  // the timer is low, or the driver shows none
    Lower,       // high and writable: the line sets it to kLowLatencyMs
    Tell,        // high and cannot be lowered: the fitter is told
};

// timerMs: what the timer reads after the driver was asked for low latency (nothing when it cannot be read);
// writable: whether this user may write it.
LatencyStep NextLatencyStep(std::optional<int> timerMs, bool writable);

// An adapter whose timer stays high.
struct SlowAdapter {
    std::string port;                 // as the program opened it
    int latencyMs = 0;                // what its timer reads
    std::filesystem::path timerPath;  // the file that sets it
};

// The timer of the tty with this device number, under a sysfs tree (/sys on a running system).
class LatencyTimer {
public:
    LatencyTimer(const std::filesystem::path& sysfsRoot, unsigned major, unsigned minor);

    // Lowers a high timer where this user may. Returns what the timer reads when it stays high.
    std::optional<int> Settle();
    // Puts back the value the timer had before Settle lowered it; nothing when Settle left it alone.
    void Restore();

    const std::filesystem::path& path() const { return path_; }

private:
    std::optional<int> Read() const;
    bool Write(int ms) const;

    std::filesystem::path path_;
    std::optional<int> replaced_;
};

// What a program tells the fitter of a slow adapter: the first report only, once someone listens (a report
// made before that is kept for the listener).
//
// Thread: any; the listener is called on the reporting thread (or the one that starts listening), with the
// notice's lock held, so it must hand the report on rather than wait for anything.
class SlowAdapterNotice {
public:
    using Listener = std::function<void(const SlowAdapter&)>;

    // An empty listener stops listening.
    void Listen(Listener listener);
    void Report(const SlowAdapter& adapter);

private:
    std::mutex mutex_;
    Listener listener_;
    std::optional<SlowAdapter> pending_;
    bool told_ = false;
};

// The one notice of this program, which every line it opens reports to.
SlowAdapterNotice& ProgramSlowAdapterNotice();

}  // namespace k42::platform
