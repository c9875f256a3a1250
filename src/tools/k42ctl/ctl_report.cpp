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

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string VersionsJson(const std::string& port, const FirmwareVersion& fw, const HardwareVersion& hw) {
    std::ostringstream out;
    out << "\"port\":" << JsonString(port) << ",\"fw\":{\"major\":" << int(fw.major) << ",\"minor\":" << int(fw.minor)
        << ",\"letter\":" << JsonString(std::string(1, fw.letter)) << "},\"hw\":{\"major\":" << int(hw.major)
        << ",\"minor\":" << int(hw.minor) << "}";
    return out.str();
}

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

const char* const kLiveCsvHeader =
    "ms,petrol1,petrol2,petrol3,petrol4,gas1,gas2,gas3,gas4,rpm,reducerTemp,gasTemp,vacuum,pressure,level,status";

std::string LiveCsvRow(long long milliseconds, const LiveData& live) {
    std::ostringstream out;
    out << milliseconds;
    for (auto t : live.petrolTime) out << ',' << t;
    for (auto t : live.gasTime) out << ',' << t;
    out << ',' << live.engineSpeed << ',' << int(live.reducerTemp) << ',' << int(live.gasTemp) << ','
        << int(live.vacuumPressure) << ',' << int(live.gasPressure) << ',' << int(live.levelRaw) << ','
        << int(live.statusBits);
    return out.str();
}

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
