// The bootloader protocol fed arbitrary bytes from the ECU's side, between ticks, start requests and steps of a
// few milliseconds: as chunks judged as answers, and as bytes that come in while a record goes out.
#include <algorithm>
#include <vector>

#include "fuzz_input.hpp"
#include "sim/manual_clock.hpp"
#include "updater/bootloader_protocol.hpp"
#include "updater/updater_view.hpp"

namespace {

using namespace k42;

// Hands out the bytes queued for it at the protocol's next read: while it sends a record.
class EarlyBytesLine final : public SerialLine {
public:
    bool Open(const std::string&) override { return open_ = true; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    void Write(std::span<const std::uint8_t>) override {}
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        const std::size_t count = std::min(buffer.size(), queued_.size());
        std::copy_n(queued_.begin(), count, buffer.begin());
        queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }
    void Queue(std::uint8_t byte) { queued_.push_back(byte); }

private:
    bool open_ = true;
    std::vector<std::uint8_t> queued_;
};

class QuietView final : public UpdaterView {
public:
    void ShowCurrentVersion(const std::string&) override {}
    void ShowProgress(int) override {}
    void EnableStartButton() override {}
    void EnableChooseFileButton() override {}
    void ReportSuccess() override {}
    void ReportFailure() override {}
    void ReportUnconfirmed() override {}
};

// Three records and their check, as our encoder writes them.
const char* const kFirmware =
    "V3.2B\r\n"
    ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
    ":10001000101112131415161718191A1B1C1D1E1F68\r\n"
    ":00000001FF\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput input(data, size);
    EarlyBytesLine line;
    sim::ManualClock clock;
    QuietView view;
    BootloaderProtocol protocol(line, clock, view);
    protocol.SetFirmware(FirmwareFile::FromContent(kFirmware), input.Byte() & 1);
    while (!input.Empty()) {
        const std::uint8_t op = input.Byte();
        if (op < 0x10) {
            clock.Advance(100);
            protocol.OnTick();
        } else if (op < 0x14) {
            (void)protocol.Start();
        } else if (op < 0x18) {
            protocol.SetFirmware(FirmwareFile::FromContent(kFirmware), op & 1);
        } else if (op < 0x20) {
            // 2 to 16 ms: where in its answer window a byte comes.
            clock.Advance(2 * (op - 0x17));
            protocol.OnClock();
        } else if (op < 0x24) {
            line.Queue(input.Byte());
        } else {
            std::uint8_t chunk[64];
            const std::size_t length = std::min<std::size_t>(op % 64, input.Remaining());
            for (std::size_t i = 0; i < length; ++i) chunk[i] = input.Byte();
            (void)protocol.OnChunk(std::span<const std::uint8_t>(chunk, length));
        }
    }
    return 0;
}
