#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace k42 {

// The vehicle's values as the OBD adapter link last read them. Every value not read (unsupported or not
// answered) is 0.
struct ObdValues {
    static constexpr std::size_t kMaxCodes = 64;
    static constexpr std::size_t kOxygenSlots =
        4;  // bank 1 sensor 1, bank 1 sensor 2, bank 2 sensor 1, sensor 2

    // Supported values: pidMaskA bit 0 fuel status (03), 1 coolant (05), 2 engine speed (0C), 3 throttle
    // (11), 4 short trim (06), 5 long trim (07), 6 and 7 bank 1 oxygen sensors 1 and 2; pidMaskB bits 0 and 1
    // the bank 2 sensors, 2 and 3 bank 2's short (08) and long (09) trims.
    std::uint8_t pidMaskA = 0;
    std::uint8_t pidMaskB = 0;
    // 0 none; high nibble 1 = positions by PID 13, 2 = by PID 1D; low nibble 0 narrow band, 1 wide-band
    // voltage, 2 wide-band current.
    std::uint8_t o2Layout = 0;
    bool canProtocol = false;

    std::uint8_t fuelStatus = 0;
    std::int16_t coolantTemp = 0;  // degrees C
    std::int8_t shortTrim = 0;     // percent, -100 .. 99
    std::int8_t longTrim = 0;      // percent, -100 .. 99
    std::int8_t shortTrim2 = 0;    // bank 2, percent
    std::int8_t longTrim2 = 0;     // bank 2, percent
    std::int32_t engineRpm = 0;
    std::uint8_t throttle = 0;
    std::array<std::uint8_t, kOxygenSlots> o2Voltage{};
    std::array<std::uint8_t, kOxygenSlots> o2Trim{};
    std::array<std::uint16_t, kOxygenSlots> o2Ratio{};
    std::array<std::uint16_t, kOxygenSlots> o2WideVoltage{};
    std::array<std::uint16_t, kOxygenSlots> o2WideCurrent{};

    std::array<std::uint16_t, kMaxCodes> storedCodes{};
    int storedCount = 0;
    std::array<std::uint16_t, kMaxCodes> pendingCodes{};
    int pendingCount = 0;

    // When a poll command last got an accepted reply (the clock's tick count); 0 = never.
    std::uint64_t lastReplyMs = 0;
    // The adapter's pace: how long the last answered poll cycle took with the pause after it; 0 = not yet
    // measured. A K-line vehicle answers each request in about 250 ms, so its cycles take seconds.
    std::uint64_t pollCycleMs = 0;

    // Values count as stale when no poll reply has been accepted for two cycles at the adapter's pace, and
    // at least this long: an adapter that stops answering leaves every value 0, which must not be taken for
    // the engine's state.
    static constexpr std::uint64_t kStaleAfterMs = 2000;
    // However slow the adapter was, a dead one is flagged after this long.
    static constexpr std::uint64_t kStaleAtMostMs = 10000;
    std::uint64_t StaleAfterMs() const {
        return std::clamp<std::uint64_t>(2 * pollCycleMs, kStaleAfterMs, kStaleAtMostMs);
    }
    // A reply stamped after nowMs (the adapter thread published between the reader's clock reading and its
    // snapshot) is fresh.
    bool Stale(std::uint64_t nowMs) const {
        return lastReplyMs == 0 || (nowMs > lastReplyMs && nowMs - lastReplyMs > StaleAfterMs());
    }
};

// The one shared record between the OBD adapter thread and the UI thread: the thread publishes whole sets
// of values, readers take whole copies, so nobody sees a value half written. The request flags of the
// fault-code and smart-calibration dialogs go the other way, each a single atomic flag.
//
// Thread: Publish on the OBD adapter thread; Snapshot and the flags from any thread.
class ObdData {
  public:
    void Publish(const ObdValues& values) {
        std::lock_guard lock(mutex_);
        values_ = values;
    }
    ObdValues Snapshot() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

    std::atomic<bool> clearCodesRequested{false};
    std::atomic<bool> codesDialogClosed{false};
    std::atomic<bool> smartStopRequested{false};
    // "Check the car" in the trouble-code window: the link takes a check and keeps it.
    std::atomic<bool> checkRequested{false};
    // Set by the calibration page when it starts the adapter thread, cleared by the thread when it ends.
    std::atomic<bool> obdBusy{false};
    // The fitter cancelled the adapter search: the link ends before its dialogs, without a message. Cleared
    // when a link starts.
    std::atomic<bool> searchCancelRequested{false};
    // The program is ending: the link leaves its dialogs' loops and ends (it is never cleared by the link,
    // unlike smartStopRequested, which the link clears when smart calibration starts).
    std::atomic<bool> linkEndRequested{false};

  private:
    mutable std::mutex mutex_;
    ObdValues values_;
};

}  // namespace k42
