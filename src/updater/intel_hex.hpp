#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace k42 {

// Intel HEX records: the content of every firmware record. A record's bytes are its byte count, a 16-bit
// address (high byte first), its type, its data and a checksum making all bytes sum to 0 modulo 256.
enum class IntelHexType : std::uint8_t {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02,
    StartSegmentAddress = 0x03,
    ExtendedLinearAddress = 0x04,
    StartLinearAddress = 0x05,
};

struct IntelHexRecord {
    IntelHexType type = IntelHexType::Data;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
};

// The record's bytes, checksum included.
std::vector<std::uint8_t> EncodeIntelHexRecord(const IntelHexRecord& record);

// nullopt unless the bytes are one whole record with a matching count and checksum and a known type.
std::optional<IntelHexRecord> DecodeIntelHexRecord(std::span<const std::uint8_t> bytes);

// The records of Intel HEX text (":" lines; blank lines allowed), each as its bytes; nullopt with a message
// when a line is not a valid record.
struct IntelHexText {
    std::vector<std::vector<std::uint8_t>> records;
    std::string error;
};
IntelHexText ParseIntelHexText(std::string_view text);

// A binary image loaded at baseAddress as data records of recordSize bytes, with extended linear address
// records wherever the upper 16 address bits change, and the end-of-file record.
std::vector<std::vector<std::uint8_t>> IntelHexRecordsFromImage(std::span<const std::uint8_t> image,
                                                                std::uint32_t baseAddress,
                                                                std::size_t recordSize = 16);

}  // namespace k42
