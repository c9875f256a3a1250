#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace k42 {

// Fields of the ECU's byte records, named by their offset and their coding. The records stay plain bytes
// because the wire and the configuration files carry them byte for byte.
struct U8Field {
    std::size_t offset;
};
struct I8Field {
    std::size_t offset;
};
struct I16Field {  // little-endian
    std::size_t offset;
};

template <std::size_t N>
struct ByteRecord {
    static constexpr std::size_t kSize = N;
    std::array<std::uint8_t, N> bytes{};

    std::uint8_t Get(U8Field f) const { return bytes[f.offset]; }
    void Set(U8Field f, std::uint8_t v) { bytes[f.offset] = v; }
    std::int8_t Get(I8Field f) const { return static_cast<std::int8_t>(bytes[f.offset]); }
    void Set(I8Field f, std::int8_t v) { bytes[f.offset] = static_cast<std::uint8_t>(v); }
    std::int16_t Get(I16Field f) const {
        return static_cast<std::int16_t>(bytes[f.offset] | (bytes[f.offset + 1] << 8));
    }
    void Set(I16Field f, std::int16_t v) {
        bytes[f.offset] = static_cast<std::uint8_t>(v & 0xFF);
        bytes[f.offset + 1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xFF);
    }

    bool operator==(const ByteRecord&) const = default;
};

}  // namespace k42
