/*
 * Builds the whole file in memory in two passes over the records: the first digests them, because
 * the check line stands ahead of the records it covers, and the second writes them out.
 */
#include "updater/firmware_encoder.hpp"

#include "updater/firmware_check.hpp"

namespace k42 {

std::string EncodeFirmwareFile(std::string_view versionLine, const std::vector<FirmwareRecord>& records) {
    FirmwareDigest digest;
    digest.AddVersionLine(versionLine);
    for (const FirmwareRecord& record : records) digest.AddRecord(record);
    std::string file(versionLine);
    file += "\r\n" + FormatCheckLine(digest.Check()) + "\r\n";
    for (const FirmwareRecord& record : records) {
        file.push_back(record.slow ? kSlowMarker : kNormalMarker);
        file += EncodePayload(record.bytes);
        file += "\r\n";
    }
    return file;
}

}  // namespace k42
