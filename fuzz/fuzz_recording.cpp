// The oscilloscope's recording reader: nothing may crash, and whatever it accepts must come out of a
// rewrite of its rows unchanged.
#include <cstdlib>
#include <string>

#include "files/live_recording.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace k42;
    // Input the reader rejects ends the run quietly; only accepted input has to survive the
    // rewrite.
    const RecordingRead read = ParseRecording(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read.ok()) return 0;
    std::string again = "K42 live recording,version 1\r\n" + RecordingHeader() + "\r\n";
    // The empty last argument leaves out whatever else a row can carry, so only the time and the
    // live values go round.
    for (const LiveSample& sample : read.trace.samples()) again += RecordingRow(sample.seconds, sample.live, {}) + "\r\n";
    const RecordingRead reread = ParseRecording(again);
    // A rewrite that is refused counts as a failure too. Equal sample counts also make the shared
    // index below valid for both traces.
    if (!reread.ok() || reread.trace.samples().size() != read.trace.samples().size()) std::abort();
    for (std::size_t i = 0; i < read.trace.samples().size(); ++i) {
        const LiveData& a = read.trace.samples()[i].live;
        const LiveData& b = reread.trace.samples()[i].live;
        // Values are compared exactly, in display units; the sample times are not compared.
        for (std::size_t c = 0; c < kLiveChannelCount; ++c)
            if (ToDisplayUnit(a, ChannelAt(c)) != ToDisplayUnit(b, ChannelAt(c))) std::abort();
        if (a.statusBits != b.statusBits) std::abort();
    }
    return 0;
}
