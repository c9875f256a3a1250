/*
 * Converts between Intel HEX text, the raw bytes of single records and binary images. The raw
 * bytes, checksum included, are the common form: the text parser and the image splitter both
 * return lists of them. EncodeIntelHexRecord fills in the count and checksum that
 * DecodeIntelHexRecord tests, and the parser puts each line through that decoder. Nothing is kept
 * between calls.
 */
#include "updater/intel_hex.hpp"

#include <algorithm>

#include "files/language_file.hpp"

namespace k42 {

namespace {

constexpr std::size_t kHeaderBytes = 4;  // count, address high, address low, type
constexpr std::size_t kMaxData = 255;

// Gives -1 for a character that is no hexadecimal digit, so a caller must test the result before
// combining it.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The known types run without a gap from 0 to 5, so one comparison covers them.
bool KnownType(std::uint8_t type) {
    return type <= static_cast<std::uint8_t>(IntelHexType::StartLinearAddress);
}

}  // namespace

// The data may hold at most 255 bytes, because the count goes out as a single byte.
std::vector<std::uint8_t> EncodeIntelHexRecord(const IntelHexRecord& record) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(record.data.size() + kHeaderBytes + 1);
    bytes.push_back(static_cast<std::uint8_t>(record.data.size()));
    bytes.push_back(static_cast<std::uint8_t>(record.address >> 8));
    bytes.push_back(static_cast<std::uint8_t>(record.address & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(record.type));
    bytes.insert(bytes.end(), record.data.begin(), record.data.end());
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    // The checksum is the sum's negative modulo 256: an end-of-file record 00 00 00 01 sums to 1
    // and gets FF.
    bytes.push_back(static_cast<std::uint8_t>(0u - sum));
    return bytes;
}

std::optional<IntelHexRecord> DecodeIntelHexRecord(std::span<const std::uint8_t> bytes) {
    // The minimum size is tested first, so that bytes[0] is not read from an empty span.
    if (bytes.size() < kHeaderBytes + 1 || bytes.size() != bytes[0] + kHeaderBytes + 1) return std::nullopt;
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    if (sum != 0 || !KnownType(bytes[3])) return std::nullopt;
    IntelHexRecord record;
    record.address = static_cast<std::uint16_t>((bytes[1] << 8) | bytes[2]);
    record.type = static_cast<IntelHexType>(bytes[3]);
    record.data.assign(bytes.begin() + kHeaderBytes, bytes.end() - 1);
    return record;
}

IntelHexText ParseIntelHexText(std::string_view text) {
    IntelHexText result;
    std::size_t lineNumber = 0;
    for (const std::string& fullLine : SplitTextLines(text)) {
        ++lineNumber;
        std::string_view line = fullLine;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (line.empty()) continue;
        const std::string error = "line " + std::to_string(lineNumber) + ": not a valid Intel HEX record";
        // A colon plus whole digit pairs gives an odd length: ":00000001FF" has 11 characters for
        // 5 bytes.
        if (line[0] != ':' || line.size() % 2 != 1) {
            result.error = error;
            return result;
        }
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
            const int high = HexValue(line[i]);
            const int low = HexValue(line[i + 1]);
            if (high < 0 || low < 0) {
                result.error = error;
                return result;
            }
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        // Decoded only as a check; the raw bytes are what is kept.
        if (!DecodeIntelHexRecord(bytes)) {
            result.error = error;
            return result;
        }
        result.records.push_back(std::move(bytes));
    }
    return result;
}

std::vector<std::vector<std::uint8_t>> IntelHexRecordsFromImage(std::span<const std::uint8_t> image,
                                                                std::uint32_t baseAddress,
                                                                std::size_t recordSize) {
    // A size of 0 would keep the loop below from advancing.
    recordSize = std::clamp<std::size_t>(recordSize, 1, kMaxData);
    std::vector<std::vector<std::uint8_t>> records;
    // Starting at 0 means that an image below 64 KiB gets no extended address record.
    std::uint32_t upper = 0;
    std::size_t offset = 0;
    while (offset < image.size()) {
        const std::uint32_t address = baseAddress + static_cast<std::uint32_t>(offset);
        if ((address >> 16) != upper) {
            upper = address >> 16;
            records.push_back(EncodeIntelHexRecord(
                {IntelHexType::ExtendedLinearAddress,
                 0,
                 {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper & 0xFF)}}));
        }
        // A data record never crosses a 64 KiB boundary: its address is 16 bits below the upper part.
        const std::size_t toBoundary = 0x10000 - (address & 0xFFFF);
        // For example, 32 bytes at 0x1FFF8 in records of 16 give upper part 1, 8 bytes, upper part
        // 2, then 16 and 8 bytes.
        const std::size_t size = std::min({recordSize, image.size() - offset, toBoundary});
        IntelHexRecord data{IntelHexType::Data, static_cast<std::uint16_t>(address & 0xFFFF), {}};
        data.data.assign(image.begin() + static_cast<std::ptrdiff_t>(offset),
                         image.begin() + static_cast<std::ptrdiff_t>(offset + size));
        records.push_back(EncodeIntelHexRecord(data));
        offset += size;
    }
    records.push_back(EncodeIntelHexRecord({IntelHexType::EndOfFile, 0, {}}));
    return records;
}

}  // namespace k42
