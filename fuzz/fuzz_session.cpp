// The receive ring, frame extraction and dispatch of a connected session, fed the ECU's replies cut, delayed
// and mixed with noise as the fuzzer chooses while a configuration download runs. Nothing may crash, and as
// long as the line only split, delayed or added noise between frames, a download that reports success must
// have left the file in the simulated ECU. (Bytes inserted inside a frame, flipped or dropped may forge a
// frame whose check byte adds up: no 8-bit check can tell such a frame from the ECU's, so there only the
// absence of crashes and sanitizer reports is checked.)
#include <cstdlib>
#include <deque>

#include "fuzz_input.hpp"
#include "link/ecu_frame.hpp"
#include "link/link_session.hpp"
#include "sections_held.hpp"
#include "sim/simulated_serial_line.hpp"
#include "sim/simulated_timers.hpp"
#include "support/recording_view.hpp"

namespace {

using namespace k42;

// The ECU's line with the fuzzer's faults on the way to the PC.
class FaultyLine final : public SerialLine {
  public:
    FaultyLine(sim::SimulatedSerialLine& line, sim::ManualClock& clock, fuzz::FuzzInput& input)
        : line_(line), clock_(clock), input_(input) {}

    bool Open(const std::string& name) override { return line_.Open(name); }
    void Close() override { line_.Close(); }
    bool IsOpen() const override { return line_.IsOpen(); }
    void Write(std::span<const std::uint8_t> bytes) override { line_.Write(bytes); }

    std::size_t Read(std::span<std::uint8_t> buffer) override {
        std::array<std::uint8_t, 256> genuine;
        const std::size_t count = line_.Read(genuine);
        for (std::size_t i = 0; i < count; ++i) Deliver(genuine[i]);
        if (faulty && !input_.Empty()) {
            const std::uint8_t op = input_.Byte();
            if (op < 0x20) clock_.Advance(op * 8);  // a late reply
        }
        std::size_t n = 0;
        // The fuzzer decides how much of what has arrived the driver hands over in this read.
        const std::size_t wanted = faulty ? 1 + input_.Byte() % buffer.size() : buffer.size();
        while (n < wanted && !pending_.empty()) {
            buffer[n++] = pending_.front();
            pending_.pop_front();
        }
        return n;
    }

    bool faulty = false;
    bool onlyNoiseBetweenFrames = true;

  private:
    void Deliver(std::uint8_t byte) {
        if (faulty && !input_.Empty()) {
            const std::uint8_t op = input_.Byte();
            switch (op % 8) {
                case 0:  // noise that cannot start a frame, between frames
                    if (frameLeft_ == 0) {
                        for (int k = input_.Byte() % 8; k > 0; --k) {
                            const std::uint8_t noise = input_.Byte();
                            pending_.push_back(noise == kEcuSync ? 0x00 : noise);
                        }
                    }
                    break;
                case 1:  // any bytes, anywhere
                    for (int k = input_.Byte() % 8; k > 0; --k) pending_.push_back(input_.Byte());
                    onlyNoiseBetweenFrames = false;
                    break;
                case 2:  // a flipped bit
                    byte = static_cast<std::uint8_t>(byte ^ (1u << (input_.Byte() % 8)));
                    onlyNoiseBetweenFrames = false;
                    break;
                case 3:  // a lost byte
                    Track(byte);
                    onlyNoiseBetweenFrames = false;
                    return;
                default:
                    break;
            }
        }
        Track(byte);
        pending_.push_back(byte);
    }
    // Follows the frame boundaries of the ECU's own stream.
    void Track(std::uint8_t byte) {
        if (frameLeft_ > 0) {
            if (expectLength_) {
                frameLeft_ = byte >= 2 ? byte - 2 : 0;
                expectLength_ = false;
            } else {
                --frameLeft_;
            }
        } else if (byte == kEcuSync) {
            frameLeft_ = 1;
            expectLength_ = true;
        }
    }

    sim::SimulatedSerialLine& line_;
    sim::ManualClock& clock_;
    fuzz::FuzzInput& input_;
    std::deque<std::uint8_t> pending_;
    std::size_t frameLeft_ = 0;
    bool expectLength_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    sim::ManualClock clock;
    sim::EcuSimulator ecu;
    sim::SimulatedSerialLine simulated(clock, ecu);
    FaultyLine line(simulated, clock, input);
    test::RecordingView view;
    LinkSession session(line, clock, view, std::filesystem::path("."));
    sim::SimulatedTimers timers(session, clock);
    session.flags().Set(LinkFlag::SearchIdle);
    session.RequestPortOpen("/dev/ttyUSB0");
    if (!timers.RunUntil([&] { return session.synchronised(); }, 10'000)) std::abort();

    // The file: the ECU's values with up to 16 bytes changed as the fuzzer says.
    EcuSections file = session.workImage();
    for (int changes = input.Byte() % 17; changes > 0; --changes) {
        const std::size_t section = input.Byte() % 5;
        const std::uint8_t at = input.Byte(), value = input.Byte();
        switch (section) {
            case 0:
                file.recordA.bytes[at % RecordA::kSize] = value;
                break;
            case 1:
                file.recordD.bytes[at % RecordD::kSize] = value;
                break;
            case 2:
                file.reducerTempTable.bytes[at % TempCorrectionTable::kSize] = value;
                break;
            case 3:
                file.gasTempTable.bytes[at % TempCorrectionTable::kSize] = value;
                break;
            default:
                file.map.bytes[at % MapTable::kSize] = value;
                break;
        }
    }
    line.faulty = true;
    session.StartConfigDownload(file);
    timers.RunUntil([&] { return !view.downloadOutcomes.empty(); }, 30'000);
    const bool loaded =
        !view.downloadOutcomes.empty() && view.downloadOutcomes.back() == DownloadOutcome::Loaded;
    if (loaded && line.onlyNoiseBetweenFrames &&
        !fuzz::HoldsFile(fuzz::HeldBy(ecu), file, session.workImage()))
        std::abort();
    return 0;
}
