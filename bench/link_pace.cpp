// How fast the link reaches the ECU's settings and writes a configuration, in simulated time against the
// simulated ECU, compared with the least the timer periods allow; and what the ticks cost in CPU per second
// of connected operation. The read and the download are measured on a built-in port and through a USB adapter
// that holds the ECU's bytes for its latency timer (16 ms, the FTDI default, and 1 ms). Prints its figures;
// run it from the build folder: bench/link_pace.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "link/link_session.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/simulated_serial_line.hpp"
#include "sim/simulated_timers.hpp"

namespace {

using namespace k42;

struct Rig {
    sim::ManualClock clock;
    sim::EcuSimulator ecu;
    sim::SimulatedSerialLine line{clock, ecu};
    LinkView view;
    LinkSession session{line, clock, view, std::filesystem::path(".")};
    sim::SimulatedTimers timers{session, clock, line};
};

// Every field of every section different from the ECU (the level sensor type kept, so no voltages are
// adopted).
EcuSections FileDifferingEverywhere(const EcuSections& held) {
    EcuSections file = held;
    for (std::size_t i = 0; i < RecordA::kSize; ++i)
        if (i != 9 && i != 19 && i != RecordA::levelSensorType.offset) file.recordA.bytes[i] ^= 1;
    for (std::size_t i = 0; i < RecordD::kSize; ++i)
        if (i != 16 && i != 17) file.recordD.bytes[i] ^= 1;
    for (auto& b : file.reducerTempTable.bytes) b ^= 1;
    for (auto& b : file.gasTempTable.bytes) b ^= 1;
    for (auto& b : file.map.bytes) b ^= 1;
    return file;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Port open to every section read, then a configuration download differing in every field.
void Pace(Rig& rig, const char* name) {
    std::printf("%s\n", name);
    rig.session.flags().Set(LinkFlag::SearchIdle);
    rig.session.RequestPortOpen("/dev/ecu");
    const std::uint64_t start = rig.clock.TickMs();
    rig.timers.RunUntil([&] { return rig.session.synchronised(); }, 60'000);
    const auto readMs = rig.clock.TickMs() - start;
    // The port opens on the first supervisor tick (200 ms); then 3 handshake and 18 section requests, one per
    // 100-ms sender tick.
    const int readMinimumMs = LinkSession::kSupervisorPeriodMs + 21 * LinkSession::kSenderPeriodMs;
    std::printf(
        "  port open to all 18 sections read: %llu ms, %llu sender ticks (least the periods allow: %d ms)\n",
        static_cast<unsigned long long>(readMs), static_cast<unsigned long long>(rig.timers.senderTicks()),
        readMinimumMs);

    const EcuSections file = FileDifferingEverywhere(rig.session.ecuImage());
    const std::size_t receivedBefore = rig.ecu.Received().size();
    const std::uint64_t downloadStart = rig.clock.TickMs();
    const std::uint64_t ticksBefore = rig.timers.senderTicks();
    rig.session.StartConfigDownload(file);
    rig.timers.RunUntil([&] { return !rig.session.flags().Test(LinkFlag::ConfigDownload); }, 120'000);
    const auto downloadMs = rig.clock.TickMs() - downloadStart;
    const int writes = static_cast<int>(rig.ecu.Received().size() - receivedBefore);
    // Each field needs a sender tick for the write and one for its read-back.
    const int downloadMinimumMs = 2 * LinkSession::kDownloadSenderPeriodMs * writes;
    std::printf(
        "  full configuration download: %llu ms, %llu sender ticks for %d field writes "
        "(least the periods allow: %d ms)\n",
        static_cast<unsigned long long>(downloadMs),
        static_cast<unsigned long long>(rig.timers.senderTicks() - ticksBefore), writes, downloadMinimumMs);
}

}  // namespace

int main() {
    Rig rig;
    Pace(rig, "built-in port");
    for (const int latencyMs : {16, 1}) {
        Rig adapter;
        adapter.line.SetAdapterLatency(std::chrono::milliseconds(latencyMs));
        char name[80];
        std::snprintf(name, sizeof name, "through a USB adapter with a %d-ms latency timer", latencyMs);
        Pace(adapter, name);
    }

    // CPU of connected operation: an hour of ticks against the simulated ECU, simulator included.
    constexpr int kSeconds = 3600;
    const double cpuStart = ThreadCpuSeconds();
    rig.timers.RunFor(kSeconds * 1000);
    const double cpu = ThreadCpuSeconds() - cpuStart;
    std::printf(
        "connected operation: %.1f us of CPU per second of link time (ticks and simulated ECU together)\n",
        cpu / kSeconds * 1e6);
    return 0;
}
