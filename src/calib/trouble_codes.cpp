#include "calib/trouble_codes.hpp"

namespace k42 {
namespace {

constexpr std::size_t kFrameLength = 7;
constexpr std::size_t kCodesPerFrame = 3;

std::uint16_t CodeAt(const ObdReply& reply, std::size_t i) {
    return static_cast<std::uint16_t>((reply[i] << 8) | reply[i + 1]);
}

}  // namespace

int ParseTroubleCodes(const ObdReply& reply, std::uint8_t responseByte, bool canProtocol,
                      std::array<std::uint16_t, ObdValues::kMaxCodes>& codes) {
    codes.fill(0);
    std::size_t taken = 0;
    if (canProtocol) {
        std::size_t i = 0;
        while (i < reply.count && reply[i] != responseByte) ++i;
        if (i + 1 >= reply.count) return 0;
        const std::size_t k = reply[i + 1];
        if (i + 1 + 2 * k >= reply.count) return 0;
        for (std::size_t n = 0; n < k && taken < codes.size(); ++n)
            codes[taken++] = CodeAt(reply, i + 2 + 2 * n);
        return static_cast<int>(taken);
    }
    for (std::size_t frame = 0; frame + 1 <= reply.count; frame += kFrameLength) {
        if (reply[frame] != responseByte) continue;
        for (std::size_t n = 0; n < kCodesPerFrame; ++n) {
            const std::size_t at = frame + 1 + 2 * n;
            if (at + 1 >= reply.count) break;
            const std::uint16_t code = CodeAt(reply, at);
            if (code == 0) return static_cast<int>(taken);
            if (taken < codes.size()) codes[taken++] = code;
        }
    }
    return static_cast<int>(taken);
}

void ReadTroubleCodes(ObdPort& port, ObdValues& values) {
    port.Command("03\r");
    values.storedCount = ParseTroubleCodes(port.reply(), 0x43, values.canProtocol, values.storedCodes);
    port.Command("07\r");
    values.pendingCount = ParseTroubleCodes(port.reply(), 0x47, values.canProtocol, values.pendingCodes);
}

}  // namespace k42
