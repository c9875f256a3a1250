/*
 * Turns what the link read from the ECU into the text k42ctl prints: JSON objects for a probe or
 * dump, CSV rows for live data, and one line per byte in which a loaded file and the ECU differ.
 * The JSON builders share VersionsJson for the members they have in common, and text values go
 * through JsonString, which keeps the output valid UTF-8 whatever bytes arrive. The functions keep
 * no state and print nothing themselves; the caller gets strings.
 */
#include "ctl_report.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

#include "model/field_names.hpp"

namespace k42::ctl {

namespace {

template <std::size_t N>
std::string JsonNumbers(const std::array<std::uint8_t, N>& bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < N; ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
    return out + "]";
}

// The length of the well-formed UTF-8 sequence at text[at], or 0 when the byte there does not start one
// (a stray continuation byte, an overlong form, a surrogate, a code point beyond U+10FFFF, a cut sequence).
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // Four lead bytes narrow this range, which rules out bad code points without decoding them: E0
    // 80 80 is overlong and fails low 0xA0, ED A0 80 would be the surrogate U+D800 and fails high
    // 0x9F, F4 90 80 80 would be U+110000 and fails high 0x8F.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which would otherwise run past the end of the text when a
    // sequence is cut off there.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

}  // namespace

// A JSON string that is always valid UTF-8: well-formed UTF-8 passes through; any other byte of 0x80 and up
// (an ECU's letter byte, an 8-bit port name) is written as the code point of the same number, \u0080 ..
// \u00ff, so no byte is lost.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // Each branch moves i on itself, since a UTF-8 sequence takes up to four bytes at once.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t length = Utf8SequenceLength(text, i); length > 0) {
            out.append(text, i, length);
            i += length;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        }
    }
    return out + "\"";
}

namespace {

// Returns the members without the outer braces, so that callers can put more members after them in
// the same object.
std::string VersionsJson(const std::string& port, const FirmwareVersion& fw, const HardwareVersion& hw) {
    std::ostringstream out;
    out << "\"port\":" << JsonString(port) << ",\"fw\":{\"major\":" << int(fw.major) << ",\"minor\":" << int(fw.minor)
        << ",\"letter\":" << JsonString(std::string(1, fw.letter)) << "},\"hw\":{\"major\":" << int(hw.major)
        << ",\"minor\":" << int(hw.minor) << "}";
    return out.str();
}

// Both arrays share N, so blocks of different length do not compile. Indexes in neverWritten are
// skipped even when the bytes differ; name turns an index into the text before the colon, as in
// "gasTable[3]: file 12, ECU 15".
template <std::size_t N>
void Compare(std::vector<std::string>& out, const std::array<std::uint8_t, N>& file,
             const std::array<std::uint8_t, N>& ecu, auto name, std::initializer_list<std::size_t> neverWritten) {
    for (std::size_t i = 0; i < N; ++i) {
        if (file[i] == ecu[i] || std::find(neverWritten.begin(), neverWritten.end(), i) != neverWritten.end()) continue;
        out.push_back(name(i) + ": file " + std::to_string(file[i]) + ", ECU " + std::to_string(ecu[i]));
    }
}

}  // namespace

std::string ProbeJson(const std::string& port, const FirmwareVersion& fw, const HardwareVersion& hw, bool locked) {
    return "{" + VersionsJson(port, fw, hw) + ",\"locked\":" + (locked ? "true" : "false") + "}";
}

std::string DumpJson(const std::string& port, const FirmwareVersion& fw, const HardwareVersion& hw,
                     const EcuSections& s) {
    return "{" + VersionsJson(port, fw, hw) + ",\"recordA\":" + JsonNumbers(s.recordA.bytes) +
           ",\"recordD\":" + JsonNumbers(s.recordD.bytes) + ",\"reducerTable\":" + JsonNumbers(s.reducerTempTable.bytes) +
           ",\"gasTable\":" + JsonNumbers(s.gasTempTable.bytes) + ",\"map\":" + JsonNumbers(s.map.bytes) + "}";
}

// The column order has to stay that of LiveCsvRow, which writes the values by position.
const char* const kLiveCsvHeader =
    "ms,petrol1,petrol2,petrol3,petrol4,gas1,gas2,gas3,gas4,rpm,reducerTemp,gasTemp,vacuum,pressure,level,status";

std::string LiveCsvRow(long long milliseconds, const LiveData& live) {
    std::ostringstream out;
    out << milliseconds;
    for (auto t : live.petrolTime) out << ',' << t;
    for (auto t : live.gasTime) out << ',' << t;
    // int() has byte-sized values written as numbers; a stream would print a std::uint8_t as a
    // character.
    out << ',' << live.engineSpeed << ',' << int(live.reducerTemp) << ',' << int(live.gasTemp) << ','
        << int(live.vacuumPressure) << ',' << int(live.gasPressure) << ',' << int(live.levelRaw) << ','
        << int(live.statusBits);
    return out.str();
}

// The result is empty when all compared bytes are equal. Bytes 9 and 19 of record A and 16 and 17
// of record D take no part.
std::vector<std::string> DownloadDifferences(const EcuSections& file, const EcuSections& ecu) {
    std::vector<std::string> out;
    Compare(out, file.recordA.bytes, ecu.recordA.bytes,
            RecordAFieldName, {9, 19});
    Compare(out, file.recordD.bytes, ecu.recordD.bytes,
            RecordDFieldName, {16, 17});
    Compare(out, file.reducerTempTable.bytes, ecu.reducerTempTable.bytes,
            [](std::size_t i) { return "reducerTable[" + std::to_string(i) + "]"; }, {});
    Compare(out, file.gasTempTable.bytes, ecu.gasTempTable.bytes,
            [](std::size_t i) { return "gasTable[" + std::to_string(i) + "]"; }, {});
    Compare(out, file.map.bytes, ecu.map.bytes, MapFieldName, {});
    return out;
}

}  // namespace k42::ctl
