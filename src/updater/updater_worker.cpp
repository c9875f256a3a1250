#include "updater/updater_worker.hpp"

#include <array>
#include <utility>

namespace k42 {

namespace {

constexpr std::size_t kReadSize = 256;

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
    std::array<std::uint8_t, kReadSize> buffer{};
    const std::size_t count = line_.Read(buffer);
    if (requests_.StopRequested()) return;
    if (count > 0) {
        // A "P" is answered inside OnChunk with the next record, which takes longer on the line than the
        // pause after the chunk: the pause lets a piecemeal answer gather, and delays no record.
        if (protocol_.OnChunk(std::span(buffer.data(), count))) clock_.Sleep(BootTiming::kWorkerPauseMs);
        return;
    }
    const std::uint64_t now = clock_.TickMs();
    const int untilTick = nextTickMs_ > now ? static_cast<int>(nextTickMs_ - now) : 0;
    if (!line_.WaitForArrival(untilTick)) clock_.Sleep(BootTiming::kWorkerPauseMs);
}

}  // namespace k42
