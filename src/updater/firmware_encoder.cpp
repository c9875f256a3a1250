#include "updater/firmware_encoder.hpp"

#include "updater/firmware_check.hpp"

namespace k42 {

std::string EncodeFirmwareFile(std::string_view versionLine, const std::vector<FirmwareRecord>& records) {
    FirmwareCheckLine check;
    check.crc32 = kCrc32Start;
    for (const FirmwareRecord& record : records) {
        ++check.records;
        check.crc32 = UpdateCrc32(check.crc32, record.bytes);
    }
    std::string file(versionLine);
    file += "\r\n" + FormatCheckLine(check) + "\r\n";
    for (const FirmwareRecord& record : records) {
        file.push_back(record.slow ? kSlowMarker : kNormalMarker);
        file += EncodePayload(record.bytes);
        file += "\r\n";
    }
    return file;
}

}  // namespace k42
