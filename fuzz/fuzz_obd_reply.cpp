// The OBD adapter's replies on arbitrary bytes: the reply decoder with any echo length, and the adapter
// link's start (supported values, oxygen-sensor layout, protocol), poll cycle and trouble-code reading fed
// adapter answers the fuzzer chooses, in pieces. No decoded reply may hold more bytes than its buffer, and
// no code list more codes than it has room for.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "calib/obd_link.hpp"
#include "calib/trouble_codes.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace k42;

class PausingClock final : public Clock {
public:
    std::uint64_t TickMs() const override { return tickMs_; }
    LocalTime Now() const override { return {}; }
    void Sleep(int milliseconds) override { tickMs_ += static_cast<std::uint64_t>(milliseconds); }

private:
    std::uint64_t tickMs_ = 1'000;
};

// An adapter whose every answer is the next run of the fuzzer's bytes: a length byte, then that many bytes,
// handed out in pieces of the size the fuzzer chose.
class FuzzedAdapterLine final : public SerialLine {
public:
    explicit FuzzedAdapterLine(fuzz::FuzzInput& input) : input_(input) {}
    bool Open(const std::string&) override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    void Write(std::span<const std::uint8_t>) override {
        answer_.clear();
        const std::size_t length = input_.Byte();
        for (std::size_t i = 0; i < length && !input_.Empty(); ++i) answer_.push_back(static_cast<char>(input_.Byte()));
        pieceSize_ = 1 + input_.Byte() % 64;
    }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        const std::size_t count = std::min({buffer.size(), answer_.size(), pieceSize_});
        for (std::size_t i = 0; i < count; ++i) buffer[i] = static_cast<std::uint8_t>(answer_[i]);
        answer_.erase(0, count);
        return count;
    }

private:
    fuzz::FuzzInput& input_;
    std::string answer_;
    std::size_t pieceSize_ = 1;
};

void CheckCounts(const ObdValues& values) {
    if (values.storedCount < 0 || values.storedCount > static_cast<int>(ObdValues::kMaxCodes)) std::abort();
    if (values.pendingCount < 0 || values.pendingCount > static_cast<int>(ObdValues::kMaxCodes)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const ObdMessage& message : ReadObdMessages(text, size == 0 ? std::string_view() : text.substr(0, data[0] % 8)))
        if (message.data.size() > ObdReply::kMaxBytes) std::abort();

    fuzz::FuzzInput input(data, size);
    FuzzedAdapterLine line(input);
    PausingClock clock;
    ObdPort port(line, clock);
    ObdValues values;
    if (!InitialiseObd(port, values)) return 0;
    while (!input.Empty()) {
        PollObdValues(port, values);
        ReadTroubleCodes(port, values);
        CheckCounts(values);
        if (port.reply().count > ObdReply::kMaxBytes) std::abort();
    }
    return 0;
}
