#include "files/config_file.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "files/bounded_file.hpp"

namespace k42 {

namespace {

constexpr std::uint8_t kSeparator[4] = {0x0D, 0x00, 0x0A, 0x00};
constexpr std::size_t kHeaderSize = 7;

template <typename Record>
void Append(std::vector<std::uint8_t>& out, const Record& record) {
    out.insert(out.end(), record.bytes.begin(), record.bytes.end());
}

template <typename Record>
void Take(std::span<const std::uint8_t>& in, Record& record) {
    std::copy_n(in.begin(), Record::kSize, record.bytes.begin());
    in = in.subspan(Record::kSize);
}

}  // namespace

std::vector<std::uint8_t> EncodeConfigFile(const ConfigFileHeader& header, const EcuSections& sections) {
    std::vector<std::uint8_t> out = {header.fwMajor, header.fwMinor, static_cast<std::uint8_t>(header.fwLetter)};
    out.insert(out.end(), std::begin(kSeparator), std::end(kSeparator));
    Append(out, sections.recordA);
    Append(out, sections.reducerTempTable);
    Append(out, sections.gasTempTable);
    Append(out, sections.map);
    Append(out, sections.recordD);
    return out;
}

ConfigFileVersionCheck CheckConfigFileVersion(std::span<const std::uint8_t> file) {
    if (file.size() < 3) return {};
    ConfigFileVersionCheck check;
    check.header = {file[0], file[1], static_cast<char>(file[2])};
    if (check.header.fwMajor != kConfigFileMajor)
        check.verdict = ConfigFileVersion::OtherMajor;
    else if (check.header.fwMinor != kConfigFileMinor)
        check.verdict = ConfigFileVersion::OtherMinor;
    else
        check.verdict = ConfigFileVersion::Matches;
    return check;
}

std::optional<EcuSections> DecodeConfigFileBlocks(std::span<const std::uint8_t> file) {
    if (file.size() < kConfigFileSize || !std::equal(std::begin(kSeparator), std::end(kSeparator), file.begin() + 3))
        return std::nullopt;
    std::span<const std::uint8_t> in = file.subspan(kHeaderSize);
    EcuSections sections;
    Take(in, sections.recordA);
    Take(in, sections.reducerTempTable);
    Take(in, sections.gasTempTable);
    Take(in, sections.map);
    Take(in, sections.recordD);
    return sections;
}

std::string ConfigFileSavePath(const std::string& chosenPath) {
    constexpr std::string_view kExtension = ".r8d";
    if (chosenPath.size() > 3 && chosenPath.ends_with(kExtension)) return chosenPath;
    return chosenPath + std::string(kExtension);
}

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& path) {
    BoundedFile file = ReadBoundedFile(path, file_bound::kConfigFile);
    if (!file.ok()) return std::nullopt;
    return std::move(file.bytes);
}

// The bytes go to a temporary file beside the target, reach the disk, and only then replace the target in
// one rename: a failure at any point leaves the old file as it was and no half-written one.
bool WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    std::FILE* out = std::fopen(temporary.string().c_str(), "wb");
    if (!out) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
#ifdef _WIN32
    written = written && _commit(_fileno(out)) == 0;
#else
    written = written && fsync(fileno(out)) == 0;
#endif
    written = std::fclose(out) == 0 && written;
    std::error_code error;
    if (written) std::filesystem::rename(temporary, path, error);
    if (!written || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace k42
