#include "updater/firmware_record.hpp"

#include <cstddef>

namespace k42 {

namespace {

constexpr std::size_t kGroupDigits = 4;

// A group's value v decodes to (kByteFactor * (v mod 256) + kByteOffset) mod 256. kByteFactor is odd, so
// the mapping is one-to-one on v mod 256; kInverseFactor undoes it.
constexpr unsigned kByteFactor = 181;
constexpr unsigned kInverseFactor = 157;
constexpr unsigned kByteOffset = 59;

// The encoder adds 256 times a page that changes with the byte's index, so that equal bytes do not show as
// equal groups; 39 pages keep every group below 10000.
constexpr unsigned kPageStep = 7;
constexpr unsigned kPageStart = 3;
constexpr unsigned kPages = 39;

// Position p of the payload holds byte index p / 2 when p is even and m - 1 - (p - 1) / 2 when p is odd:
// the groups alternate from the front and from the back of the record.
std::size_t ByteIndexAt(std::size_t position, std::size_t count) {
    return position % 2 == 0 ? position / 2 : count - 1 - (position - 1) / 2;
}

std::uint8_t DecodeGroup(unsigned value) {
    return static_cast<std::uint8_t>((kByteFactor * (value % 256) + kByteOffset) % 256);
}

unsigned EncodeGroup(std::uint8_t byte, std::size_t index) {
    const unsigned residue = (kInverseFactor * ((byte + 256u - kByteOffset) % 256)) % 256;
    const unsigned page = static_cast<unsigned>((kPageStep * index + kPageStart) % kPages);
    return residue + 256 * page;
}

}  // namespace

std::optional<FirmwareRecord> ParseFirmwareRecord(std::string_view line) {
    std::size_t marker = line.find(kNormalMarker);
    bool slow = false;
    if (marker == std::string_view::npos) {
        marker = line.find(kSlowMarker);
        if (marker == std::string_view::npos) return std::nullopt;
        slow = true;
    }
    return FirmwareRecord{slow, DecodePayload(line.substr(marker + 1))};
}

std::vector<std::uint8_t> DecodePayload(std::string_view payload) {
    if (payload.size() % kGroupDigits != 0) return {};
    const std::size_t count = payload.size() / kGroupDigits;
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t position = 0; position < count; ++position) {
        unsigned value = 0;
        for (char digit : payload.substr(position * kGroupDigits, kGroupDigits)) {
            if (digit < '0' || digit > '9') return {};
            value = value * 10 + static_cast<unsigned>(digit - '0');
        }
        bytes[ByteIndexAt(position, count)] = DecodeGroup(value);
    }
    return bytes;
}

std::string EncodePayload(std::span<const std::uint8_t> bytes) {
    std::string payload;
    payload.reserve(bytes.size() * kGroupDigits);
    for (std::size_t position = 0; position < bytes.size(); ++position) {
        const std::size_t index = ByteIndexAt(position, bytes.size());
        unsigned value = EncodeGroup(bytes[index], index);
        char group[kGroupDigits];
        for (std::size_t d = kGroupDigits; d-- > 0; value /= 10)
            group[d] = static_cast<char>('0' + value % 10);
        payload.append(group, kGroupDigits);
    }
    return payload;
}

}  // namespace k42
