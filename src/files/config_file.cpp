/*
 * Converts between an ECU's sections and the bytes of a configuration file, and reads and writes
 * such files whole. Encoding and decoding must go through the blocks in the same order, since
 * nothing in the file marks where one ends. Checking the version and decoding the blocks are
 * separate steps, and passing one says nothing about the other.
 */
#include "files/config_file.hpp"

#include <algorithm>
#include <iterator>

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
    // Checks no length itself, so the caller must make sure enough bytes remain. The span is taken
    // by reference, so each call leaves it at the start of the next block.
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
    // The letter and the separator play no part in the verdict: 3.1A and 3.1B both match.
    if (check.header.fwMajor != kConfigFileMajor)
        check.verdict = ConfigFileVersion::OtherMajor;
    else if (check.header.fwMinor != kConfigFileMinor)
        check.verdict = ConfigFileVersion::OtherMinor;
    else
        check.verdict = ConfigFileVersion::Matches;
    return check;
}

std::optional<EcuSections> DecodeConfigFileBlocks(std::span<const std::uint8_t> file) {
    // The size is tested first because the separator comparison and the Take calls below rely on
    // it. Bytes after the 263rd are ignored.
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
    // Case counts: "map.r8d" stays as it is, while "map.R8D" becomes "map.R8D.r8d".
    if (chosenPath.size() > 3 && chosenPath.ends_with(kExtension)) return chosenPath;
    return chosenPath + std::string(kExtension);
}

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& path) {
    BoundedFile file = ReadBoundedFile(path, file_bound::kConfigFile);
    if (!file.ok()) return std::nullopt;
    return std::move(file.bytes);
}

FileWriteResult WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    return WriteFileAtomically(path, bytes);
}

}  // namespace k42
