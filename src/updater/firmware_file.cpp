#include "updater/firmware_file.hpp"

#include <fstream>
#include <iterator>

#include "files/bounded_file.hpp"
#include "updater/firmware_check.hpp"

namespace k42 {

std::optional<FirmwareFile> FirmwareFile::Open(const std::filesystem::path& path) {
    const BoundedFile file = ReadBoundedFile(path, file_bound::kFirmwareFile);
    if (!file.ok()) return std::nullopt;
    return FirmwareFile(std::string(file.bytes.begin(), file.bytes.end()));
}

FirmwareFile FirmwareFile::FromContent(std::string content) {
    return FirmwareFile(std::move(content));
}

FirmwareFile::FirmwareFile(std::string content) : content_(std::move(content)) {
    versionLine_ = ReadLine(position_).value_or(std::string());
    recordsStart_ = position_;
}

std::optional<std::string> FirmwareFile::ReadLine(std::size_t& position) const {
    if (position >= content_.size()) return std::nullopt;
    std::size_t end = content_.find('\n', position);
    const std::size_t next = end == std::string::npos ? content_.size() : end + 1;
    if (end == std::string::npos) end = content_.size();
    if (end > position && content_[end - 1] == '\r') --end;
    std::string line = content_.substr(position, end - position);
    position = next;
    return line;
}

FirmwareCheckResult FirmwareFile::Verify() const {
    std::size_t position = recordsStart_;
    const std::optional<std::string> secondLine = ReadLine(position);
    if (!secondLine || !secondLine->starts_with(kCheckLinePrefix)) return FirmwareCheckResult::Absent;
    const std::optional<FirmwareCheckLine> expected = ParseCheckLine(*secondLine);
    if (!expected) return FirmwareCheckResult::Failed;

    FirmwareCheckLine found;
    found.crc32 = kCrc32Start;
    while (const std::optional<std::string> line = ReadLine(position)) {
        const std::optional<FirmwareRecord> record = ParseFirmwareRecord(*line);
        if (!record) continue;
        ++found.records;
        found.crc32 = UpdateCrc32(found.crc32, record->bytes);
    }
    return found == *expected ? FirmwareCheckResult::Passed : FirmwareCheckResult::Failed;
}

std::optional<FirmwareRecord> FirmwareFile::NextRecord() {
    while (const std::optional<std::string> line = ReadLine(position_)) {
        if (std::optional<FirmwareRecord> record = ParseFirmwareRecord(*line)) return record;
    }
    return std::nullopt;
}

int FirmwareFile::ProgressPercent() const {
    if (content_.empty()) return 0;
    return static_cast<int>(position_ * 100 / content_.size());
}

}  // namespace k42
