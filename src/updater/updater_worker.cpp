#include "updater/updater_worker.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

namespace k42 {

namespace {

constexpr std::size_t kReadSize = 256;
// Bytes that follow one another closely belong together: a line quiet for a little longer than one byte takes
// at 19200 baud (573 µs) ends a chunk.
constexpr std::chrono::microseconds kQuietTime{700};

}  // namespace

void UpdaterRequests::PostFirmware(FirmwareFile file, bool fromCommandLine) {
    std::lock_guard lock(mutex_);
    pending_.push_back(Request{Request::Kind::Firmware, std::move(file), fromCommandLine});
    if (wake_) wake_();
}

void UpdaterRequests::PostStart() {
    std::lock_guard lock(mutex_);
    pending_.push_back(Request{Request::Kind::Start, std::nullopt, false});
    if (wake_) wake_();
}

void UpdaterRequests::RequestStop() {
    stop_ = true;
    std::lock_guard lock(mutex_);
    if (wake_) wake_();
}

void UpdaterRequests::SetWaker(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

std::vector<UpdaterRequests::Request> UpdaterRequests::TakeAll() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, {});
}

UpdaterWorker::UpdaterWorker(SerialLine& line, Clock& clock, UpdaterView& view, UpdaterRequests& requests)
    : line_(line),
      clock_(clock),
      requests_(requests),
      protocol_(line, clock, view),
      nextTickMs_(clock.TickMs() + BootTiming::kTickMs) {
    requests_.SetWaker([this] { line_.WakeWaiter(); });
}

UpdaterWorker::~UpdaterWorker() { requests_.SetWaker({}); }

void UpdaterWorker::Run() {
    while (!requests_.StopRequested()) RunOnce();
}

void UpdaterWorker::RunOnce() {
    for (UpdaterRequests::Request& request : requests_.TakeAll()) {
        if (request.kind == UpdaterRequests::Request::Kind::Firmware && request.file) {
            protocol_.SetFirmware(std::move(*request.file), request.fromCommandLine);
        } else if (request.kind == UpdaterRequests::Request::Kind::Start) {
            protocol_.Start();
        }
    }
    // A stop sends nothing more: a record already going out is finished, no new one is begun.
    while (clock_.TickMs() >= nextTickMs_) {
        if (requests_.StopRequested()) return;
        nextTickMs_ += BootTiming::kTickMs;
        protocol_.OnTick();
    }
    protocol_.OnClock();
    std::array<std::uint8_t, kReadSize> buffer{};
    const std::uint64_t readMs = clock_.TickMs();
    std::size_t count = line_.Read(buffer);
    if (count == 0) lineEmptyAtMs_ = readMs;
    if (requests_.StopRequested()) return;
    // What arrived is taken with whatever follows it closely, so that an answer right behind a stray byte is
    // judged with it: a stray "P" just ahead of an "E" must not pass for the record's answer, and the tail of
    // a burst must not arrive while the next record goes out and spoil that send too. While the worker
    // listens, the start mark of the record that follows an answer is already going out, so the line does
    // not stand idle; the record begun so is finished even if a stop comes meanwhile.
    if (count > 0) {
        protocol_.StartRecordEarly(std::span(buffer.data(), count), lineEmptyAtMs_);
        count += GatherUntilQuiet(std::span(buffer).subspan(count));
    }
    // Where the protocol would pause before reading again, the worker waits for the next bytes instead, so
    // the answer to a record just sent is taken (and a "P" answered with the next record) the moment it is
    // there. Right after the ECU answered or the bootloader announced itself it reads again at once.
    // The answer came after the line was last found empty: the protocol judges it by its answer window.
    if (count > 0 && !protocol_.OnChunk(std::span(buffer.data(), count), lineEmptyAtMs_)) return;
    const std::uint64_t now = clock_.TickMs();
    std::uint64_t wakeMs = nextTickMs_;
    if (const std::optional<std::uint64_t> protocolWake = protocol_.WakeAtMs())
        wakeMs = std::min(wakeMs, *protocolWake + 1);
    const auto untilWake = std::chrono::milliseconds(wakeMs > now ? wakeMs - now : 0);
    if (!line_.WaitForArrival(untilWake)) clock_.Sleep(BootTiming::kWorkerPauseMs);
}

std::size_t UpdaterWorker::GatherUntilQuiet(std::span<std::uint8_t> room) {
    std::size_t gathered = 0;
    while (gathered < room.size() && line_.WaitForArrival(kQuietTime)) {
        const std::size_t count = line_.Read(room.subspan(gathered));
        if (count == 0) break;
        gathered += count;
    }
    return gathered;
}

}  // namespace k42
