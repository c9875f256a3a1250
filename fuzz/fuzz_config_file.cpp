// The configuration file reader, and the download of a file it accepts into the simulated ECU: nothing may
// crash, and a download that reports success must have left the file in the ECU.
#include <cstdlib>

#include "files/config_file.hpp"
#include "link/link_session.hpp"
#include "sections_held.hpp"
#include "sim/simulated_serial_line.hpp"
#include "sim/simulated_timers.hpp"
#include "support/recording_view.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace k42;
    const std::span<const std::uint8_t> bytes(data, size);
    const ConfigFileVersionCheck version = CheckConfigFileVersion(bytes);
    if (version.verdict == ConfigFileVersion::Damaged || version.verdict == ConfigFileVersion::OtherMajor)
        return 0;
    const std::optional<EcuSections> file = DecodeConfigFileBlocks(bytes);
    if (!file) return 0;

    sim::ManualClock clock;
    sim::EcuSimulator ecu;
    sim::SimulatedSerialLine line(clock, ecu);
    test::RecordingView view;
    LinkSession session(line, clock, view, std::filesystem::path("."));
    sim::SimulatedTimers timers(session, clock, line);
    session.flags().Set(LinkFlag::SearchIdle);
    session.RequestPortOpen("/dev/ttyUSB0");
    if (!timers.RunUntil([&] { return session.synchronised(); }, 10'000)) std::abort();
    session.StartConfigDownload(*file);
    if (!timers.RunUntil([&] { return !view.downloadOutcomes.empty(); }, 60'000)) std::abort();
    if (view.downloadOutcomes.back() == DownloadOutcome::Loaded &&
        !fuzz::HoldsFile(fuzz::HeldBy(ecu), *file, session.workImage()))
        std::abort();
    return 0;
}
