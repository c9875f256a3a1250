// fwgenc: writes a firmware file (*.fwg) for the updater from a binary or Intel HEX image, and checks one.
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "files/atomic_file.hpp"
#include "files/bounded_file.hpp"
#include "tools/last_resort.hpp"
#include "updater/firmware_check.hpp"
#include "updater/firmware_encoder.hpp"
#include "updater/firmware_file.hpp"
#include "updater/intel_hex.hpp"

namespace {

constexpr const char* kUsage =
    "usage: fwgenc --version TEXT [--slow | --slow-range FIRST-LAST] [--base ADDRESS] [--format bin|hex]\n"
    "              INPUT OUTPUT.fwg\n"
    "       fwgenc --verify FILE.fwg\n"
    "  --version TEXT          first line of the file, shown as the upgrade version (at most 64 characters,\n"
    "                          no control characters)\n"
    "  --slow                  every record is slow (the updater pauses 3 ms after each byte)\n"
    "  --slow-range FIRST-LAST data records whose address (hexadecimal) lies in the range are slow\n"
    "  --base ADDRESS          load address of a binary image (hexadecimal, default 0)\n"
    "  --format bin|hex        input format; by default .hex and .ihx are Intel HEX, anything else binary\n"
    "  --verify FILE.fwg       check a firmware file as the updater does; prints its version, record count,\n"
    "                          address range and OK (exit 0), or why it would be refused (exit 1)\n"
    "exit codes: 0 done; 1 a file could not be read or written, or --verify refused the file;\n"
    "            2 usage, or an input that cannot be encoded\n";

constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;

// Needs 64 bits, as the value itself does not fit 32. An image may end exactly here: 16 bytes at
// base FFFFFFF0 are accepted, 17 are refused.
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;
constexpr std::uint32_t kSegment = 0x10000;

// With verify set, the encoding fields stay at their defaults. Otherwise ParseArguments returns
// only once input, output and format are filled.
struct Options {
    std::string version;
    // Tells a missing --version from one given as an empty text.
    bool haveVersion = false;
    bool allSlow = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> slowRange;
    std::uint32_t base = 0;
    std::string format;
    std::string input;
    std::string output;
    std::optional<std::string> verify;
};

// Leaves value untouched on failure, so callers must test the result.
bool ParseHex(const std::string& text, std::uint32_t& value) {
    // Ten characters leave room for eight digits and a 0x prefix, which std::stoul accepts in base
    // 16.
    if (text.empty() || text.size() > 10) return false;
    std::size_t used = 0;
    try {
        const unsigned long parsed = std::stoul(text, &used, 16);
        // Parsing stops at the first character that is no hex digit, so 12G4 gives used = 2 of 4
        // and is refused. The range test matters where unsigned long has 64 bits: 100000000 parses
        // there but does not fit value.
        if (used != text.size() || parsed > 0xFFFFFFFFul) return false;
        value = static_cast<std::uint32_t>(parsed);
    } catch (const std::exception&) {
        // std::stoul throws when it finds no digits or the number overflows unsigned long; both
        // count as bad text.
        return false;
    }
    return true;
}

// Returns nothing for a command line that should get the usage text. Options and positional
// arguments may be mixed in any order, and a repeated option keeps its last value.
std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that stands last without its value matches none of the value branches, reaches
        // the general "--" branch and is refused there.
        const bool hasValue = i + 1 < argc;
        if (arg == "--version" && hasValue) {
            options.version = argv[++i];
            options.haveVersion = true;
        } else if (arg == "--verify" && hasValue) {
            options.verify = argv[++i];
        } else if (arg == "--slow") {
            options.allSlow = true;
        } else if (arg == "--slow-range" && hasValue) {
            const std::string range = argv[++i];
            // Splits at the first dash, so 8000-8FFF gives 8000 and 8FFF. An empty side or
            // reversed ends are refused; equal ends are allowed and cover one address.
            const std::size_t dash = range.find('-');
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            if (dash == std::string::npos || !ParseHex(range.substr(0, dash), first) ||
                !ParseHex(range.substr(dash + 1), last) || last < first) {
                return std::nullopt;
            }
            options.slowRange = {first, last};
        } else if (arg == "--base" && hasValue) {
            if (!ParseHex(argv[++i], options.base)) return std::nullopt;
        } else if (arg == "--format" && hasValue) {
            options.format = argv[++i];
            if (options.format != "bin" && options.format != "hex") return std::nullopt;
        } else if (arg.starts_with("--")) {
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    if (options.verify) {
        // argc counts the program name, so 3 means --verify and its file alone.
        if (argc != 3) return std::nullopt;
        return options;
    }
    if (!options.haveVersion || positional.size() != 2) return std::nullopt;
    options.input = positional[0];
    options.output = positional[1];
    if (options.format.empty()) {
        // Only looked at when --format was not given, so an explicit format wins. The extension
        // keeps its dot: fw.hex gives .hex.
        const std::string ext = std::filesystem::path(options.input).extension().string();
        options.format = (ext == ".hex" || ext == ".ihx" || ext == ".HEX") ? "hex" : "bin";
    }
    return options;
}

// Tracks the upper address bits that extended address records set, for the full address of data records.
class AddressTracker {
  public:
    // The record's full address when it is a data record.
    std::optional<std::uint64_t> DataAddress(const k42::IntelHexRecord& record) {
        // Has to be called for the records in file order, data or not, because an extended address
        // record only takes effect on the data records after it.
        if (record.type == k42::IntelHexType::ExtendedLinearAddress && record.data.size() == 2) {
            // The two bytes are big-endian: 08 01 gives 0801, shifted to 08010000, so data at
            // offset 0100 lies at 08010100.
            upper_ = static_cast<std::uint32_t>(record.data[0] << 8 | record.data[1]) << 16;
        } else if (record.type == k42::IntelHexType::ExtendedSegmentAddress && record.data.size() == 2) {
            // A segment base counts units of 16 bytes: 10 00 gives 1000, shifted to 10000. It
            // replaces an earlier linear base rather than adding to it.
            upper_ = static_cast<std::uint32_t>(record.data[0] << 8 | record.data[1]) << 4;
        }
        if (record.type != k42::IntelHexType::Data) return std::nullopt;
        return std::uint64_t{upper_} + record.address;
    }

  private:
    // Holds until the next extended address record. Zero at the start, so a file without such
    // records has plain 16-bit addresses.
    std::uint32_t upper_ = 0;
};

// Whether a record is slow: all of them with --slow; with --slow-range the data records that start in it.
class SlowRule {
  public:
    explicit SlowRule(const Options& options) : options_(options) {}

    // Carries state from call to call: ask once for each record, in file order.
    bool IsSlow(const k42::IntelHexRecord& record) {
        // Runs before the returns below, because extended address records must move the tracker's
        // base even though they yield no address themselves.
        const std::optional<std::uint64_t> address = addresses_.DataAddress(record);
        if (options_.allSlow) return true;
        if (!options_.slowRange || !address) return false;
        // Both ends are inclusive and only the first byte counts. With 8000-8FFF, 16 bytes at 8FF8
        // are slow although they run past the range; 16 bytes at 7FF8 are not, although they reach
        // into it.
        return *address >= options_.slowRange->first && *address <= options_.slowRange->second;
    }

  private:
    // A reference, so the options must outlive the rule.
    const Options& options_;
    AddressTracker addresses_;
};

int Refuse(const std::string& what) {
    std::cerr << "fwgenc: " << what << "\n";
    return kExitRefused;
}

// LoadFirmwareFile makes the decision; once it has yielded a file, the loop only gathers figures
// for the report.
int Verify(const std::string& name) {
    k42::FirmwareLoad load = k42::LoadFirmwareFile(name);
    // Tested before load.file, so that a read failure gets its own message instead of a refusal
    // reason.
    if (!load.opened) {
        std::cerr << "fwgenc: cannot read " << name << "\n";
        return kExitFailed;
    }
    if (!load.file) {
        std::cout << name << ": refused: " << k42::DescribeRefusal(load.refusal) << "\n";
        return kExitFailed;
    }
    std::size_t records = 0;
    // Empty until a data byte is seen, which tells an image without data from one that starts at
    // address 0.
    std::optional<std::uint64_t> low;
    std::uint64_t high = 0;
    AddressTracker addresses;
    const std::string version = load.file->VersionLine();
    while (const std::optional<k42::FirmwareRecord> record = load.file->NextRecord()) {
        ++records;
        // Takes for granted that each record of an accepted file decodes.
        const k42::IntelHexRecord hex = *k42::DecodeIntelHexRecord(record->bytes);
        // Asked before the skip below: the extended address records skipped there are the ones
        // that move the base.
        const std::optional<std::uint64_t> address = addresses.DataAddress(hex);
        // An empty record has no last byte; size - 1 would put its end below its start.
        if (!address || hex.data.empty()) continue;
        if (!low || *address < *low) low = *address;
        // Address of the record's last byte: 16 bytes at 8000 end at 800F. Records may come in any
        // order, so both limits are compared each time.
        high = std::max(high, *address + hex.data.size() - 1);
    }
    std::cout << "version: " << version << "\nrecords: " << records << "\n";
    if (low) {
        char range[32];
        std::snprintf(range, sizeof range, "%08llX-%08llX", static_cast<unsigned long long>(*low),
                      static_cast<unsigned long long>(high));
        std::cout << "addresses: " << range << "\n";
    } else {
        std::cout << "addresses: none\n";
    }
    std::cout << "OK\n";
    return 0;
}

}  // namespace

// Parses, reads, turns the input into records, marks the slow ones, encodes and only then writes,
// so a refusal on the way leaves the output file untouched.
static int RunFwgenc(int argc, char** argv) {
    const std::optional<Options> options = ParseArguments(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return kExitRefused;
    }
    if (options->verify) return Verify(*options->verify);
    if (!k42::IsShowableVersionLine(options->version)) {
        return Refuse("the version text must be at most 64 characters without control characters");
    }
    const k42::BoundedFile input = k42::ReadBoundedFile(options->input, k42::file_bound::kFirmwareFile);
    // Kept apart from the other read errors because the exit code differs: 2 for an input that
    // cannot be encoded, 1 for one that cannot be read.
    if (input.error == k42::FileReadError::TooLarge) {
        return Refuse(options->input + ": too large to fit a firmware file");
    }
    if (!input.ok()) {
        std::cerr << "fwgenc: cannot read " << options->input << ": "
                  << k42::FileReadErrorText(input.error, k42::file_bound::kFirmwareFile) << "\n";
        return kExitFailed;
    }
    const std::string content(input.bytes.begin(), input.bytes.end());

    std::vector<std::vector<std::uint8_t>> records;
    if (options->format == "hex") {
        k42::IntelHexText hex = k42::ParseIntelHexText(content);
        if (!hex.error.empty()) return Refuse(options->input + ": " + hex.error);
        records = std::move(hex.records);
    } else {
        // Added in 64 bits: in 32 bits, base FFFFFFF0 plus 32 bytes would wrap to 10 (hexadecimal)
        // and pass.
        if (options->base + std::uint64_t{content.size()} > kAddressSpace) {
            char base[16];
            std::snprintf(base, sizeof base, "%X", static_cast<unsigned>(options->base));
            return Refuse("an image of " + std::to_string(content.size()) + " bytes at base " + base +
                          " runs past the top of the address space");
        }
        const std::vector<std::uint8_t> image(content.begin(), content.end());
        // Only a binary image uses the base; Intel HEX records bring their own addresses.
        records = k42::IntelHexRecordsFromImage(image, options->base);
    }

    // One rule serves the whole loop, since it carries the address base from record to record.
    SlowRule slowRule(*options);
    std::vector<k42::FirmwareRecord> firmware;
    firmware.reserve(records.size());
    bool anyData = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Must come before the move at the end of the loop body, which takes the bytes out of
        // records[i].
        const k42::IntelHexRecord record = *k42::DecodeIntelHexRecord(records[i]);
        if (record.type == k42::IntelHexType::Data) {
            anyData = anyData || !record.data.empty();
            // The sum may equal kSegment: 16 bytes at FFF0 just fit, 17 do not. One address base
            // thus holds for all bytes of a record.
            if (record.address + record.data.size() > kSegment) {
                return Refuse(options->input + ": record " + std::to_string(i + 1) +
                              " runs past the end of its 64 KiB segment");
            }
        }
        const bool slow = slowRule.IsSlow(record);
        firmware.push_back({slow, std::move(records[i])});
    }
    if (!anyData) return Refuse(options->input + ": the image holds no data");

    const std::string file = k42::EncodeFirmwareFile(options->version, firmware);
    // The limit applies to the encoded size, version line included, so it can only be tested after
    // encoding.
    if (file.size() > k42::kMaxFirmwareFileBytes) {
        return Refuse(options->input + ": the firmware file would be larger than the updater takes (8 MiB)");
    }
    // Written whole or not at all: a failed run never leaves a partial file under the output's name.
    if (const k42::FileWriteResult written = k42::WriteFileAtomically(options->output, file); !written) {
        std::cerr << "fwgenc: " << written.error << "\n";
        return kExitFailed;
    }
    std::cout << "fwgenc: " << firmware.size() << " records written to " << options->output << "\n";
    return 0;
}

int main(int argc, char** argv) {
    // All the work sits in the lambda so that it runs inside RunWithLastResort, whose result
    // becomes the exit code.
    return k42::tools::RunWithLastResort("fwgenc", [&] { return RunFwgenc(argc, argv); });
}
