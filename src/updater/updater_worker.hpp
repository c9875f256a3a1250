#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "link/clock.hpp"
#include "link/serial_line.hpp"
#include "updater/bootloader_protocol.hpp"
#include "updater/firmware_file.hpp"
#include "updater/updater_view.hpp"

namespace k42 {

// What the UI thread asks of the receive worker. The protocol state has a single owner, the worker's
// thread, so nothing of it is shared: the UI thread only posts requests here, and the worker takes them at
// its next pass, in the order posted. Posting wakes a worker that waits for bytes.
//
// Thread: Post* and RequestStop from any thread (the UI thread); TakeAll, StopRequested and SetWaker from the
// worker.
class UpdaterRequests {
  public:
    struct Request {
        enum class Kind { Firmware, Start } kind;
        std::optional<FirmwareFile> file;
        bool fromCommandLine = false;
    };

    void PostFirmware(FirmwareFile file, bool fromCommandLine);
    void PostStart();
    void RequestStop();
    // What ends the worker's wait when a request is posted; empty once the worker has gone.
    void SetWaker(std::function<void()> wake);

    bool StopRequested() const { return stop_; }
    std::vector<Request> TakeAll();

  private:
    std::mutex mutex_;
    std::vector<Request> pending_;
    std::function<void()> wake_;
    std::atomic<bool> stop_ = false;
};

// The receive worker: reads the line, feeds the protocol, and runs the protocol's 100-ms tick by the clock,
// so that one thread alone sends on the line and changes the protocol state. Every tick that falls due while
// the worker is busy sending is run as soon as it is free, so the counters keep the protocol's timing.
// When nothing has arrived, or the protocol waits for more, it sleeps on the line until bytes arrive, a request
// is posted, the next tick falls due or an answered record's window closes (WakeAtMs), so an answer is taken (and a "P" answered with the next record) as soon
// as it is there; on a line that cannot wait it pauses 5 ms instead.
//
// Thread: the worker's own thread, which opened the line.
class UpdaterWorker {
  public:
    UpdaterWorker(SerialLine& line, Clock& clock, UpdaterView& view, UpdaterRequests& requests);
    ~UpdaterWorker();
    UpdaterWorker(const UpdaterWorker&) = delete;
    UpdaterWorker& operator=(const UpdaterWorker&) = delete;

    // Passes until a stop is requested.
    void Run();

    // One pass: the posted requests, the ticks due, one read, and the wait after it.
    void RunOnce();

    const BootloaderProtocol& Protocol() const { return protocol_; }

  private:
    // Reads into room what arrives until the line has been quiet for a moment (or room is full).
    std::size_t GatherUntilQuiet(std::span<std::uint8_t> room);

    SerialLine& line_;
    Clock& clock_;
    UpdaterRequests& requests_;
    BootloaderProtocol protocol_;
    std::uint64_t nextTickMs_;
    std::uint64_t lineEmptyAtMs_ = 0;  // the last time a read found nothing
};

}  // namespace k42
