// fwgenc: writes a firmware file (*.fwg) for the updater from a binary or Intel HEX image.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "files/bounded_file.hpp"
#include "tools/last_resort.hpp"
#include "updater/firmware_encoder.hpp"
#include "updater/intel_hex.hpp"

namespace {

constexpr const char* kUsage =
    "usage: fwgenc --version TEXT [--slow | --slow-range FIRST-LAST] [--base ADDRESS] [--format bin|hex]\n"
    "              INPUT OUTPUT.fwg\n"
    "  --version TEXT          first line of the file, shown as the upgrade version\n"
    "  --slow                  every record is slow (the updater pauses 3 ms after each byte)\n"
    "  --slow-range FIRST-LAST data records whose address (hexadecimal) lies in the range are slow\n"
    "  --base ADDRESS          load address of a binary image (hexadecimal, default 0)\n"
    "  --format bin|hex        input format; by default .hex and .ihx are Intel HEX, anything else binary\n";

struct Options {
    std::string version;
    bool haveVersion = false;
    bool allSlow = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> slowRange;
    std::uint32_t base = 0;
    std::string format;
    std::string input;
    std::string output;
};

bool ParseHex(const std::string& text, std::uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    std::size_t used = 0;
    try {
        const unsigned long parsed = std::stoul(text, &used, 16);
        if (used != text.size() || parsed > 0xFFFFFFFFul) return false;
        value = static_cast<std::uint32_t>(parsed);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--version" && hasValue) {
            options.version = argv[++i];
            options.haveVersion = true;
        } else if (arg == "--slow") {
            options.allSlow = true;
        } else if (arg == "--slow-range" && hasValue) {
            const std::string range = argv[++i];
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
    if (!options.haveVersion || positional.size() != 2) return std::nullopt;
    if (options.version.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    options.input = positional[0];
    options.output = positional[1];
    if (options.format.empty()) {
        const std::string ext = std::filesystem::path(options.input).extension().string();
        options.format = (ext == ".hex" || ext == ".ihx" || ext == ".HEX") ? "hex" : "bin";
    }
    return options;
}

// Whether a record is slow: all of them with --slow; with --slow-range the data records that start in it.
class SlowRule {
  public:
    explicit SlowRule(const Options& options) : options_(options) {}

    bool IsSlow(const std::vector<std::uint8_t>& bytes) {
        const std::optional<k42::IntelHexRecord> record = k42::DecodeIntelHexRecord(bytes);
        if (record && record->type == k42::IntelHexType::ExtendedLinearAddress && record->data.size() == 2) {
            upper_ = static_cast<std::uint32_t>(record->data[0] << 8 | record->data[1]) << 16;
        } else if (record && record->type == k42::IntelHexType::ExtendedSegmentAddress &&
                   record->data.size() == 2) {
            upper_ = static_cast<std::uint32_t>(record->data[0] << 8 | record->data[1]) << 4;
        }
        if (options_.allSlow) return true;
        if (!options_.slowRange || !record || record->type != k42::IntelHexType::Data) return false;
        const std::uint32_t address = upper_ + record->address;
        return address >= options_.slowRange->first && address <= options_.slowRange->second;
    }

  private:
    const Options& options_;
    std::uint32_t upper_ = 0;
};

}  // namespace

static int RunFwgenc(int argc, char** argv) {
    const std::optional<Options> options = ParseArguments(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    const k42::BoundedFile input = k42::ReadBoundedFile(options->input, k42::file_bound::kFirmwareFile);
    if (!input.ok()) {
        std::cerr << "fwgenc: cannot read " << options->input << ": "
                  << k42::FileReadErrorText(input.error, k42::file_bound::kFirmwareFile) << "\n";
        return 1;
    }
    const std::string content(input.bytes.begin(), input.bytes.end());

    std::vector<std::vector<std::uint8_t>> records;
    if (options->format == "hex") {
        k42::IntelHexText hex = k42::ParseIntelHexText(content);
        if (!hex.error.empty()) {
            std::cerr << "fwgenc: " << options->input << ": " << hex.error << "\n";
            return 1;
        }
        records = std::move(hex.records);
    } else {
        const std::vector<std::uint8_t> image(content.begin(), content.end());
        records = k42::IntelHexRecordsFromImage(image, options->base);
    }

    SlowRule slowRule(*options);
    std::vector<k42::FirmwareRecord> firmware;
    firmware.reserve(records.size());
    for (std::vector<std::uint8_t>& bytes : records) {
        const bool slow = slowRule.IsSlow(bytes);
        firmware.push_back({slow, std::move(bytes)});
    }

    std::ofstream out(options->output, std::ios::binary | std::ios::trunc);
    out << k42::EncodeFirmwareFile(options->version, firmware);
    out.close();
    if (!out) {
        std::cerr << "fwgenc: cannot write " << options->output << "\n";
        return 1;
    }
    std::cout << "fwgenc: " << firmware.size() << " records written to " << options->output << "\n";
    return 0;
}

int main(int argc, char** argv) {
    return k42::tools::RunWithLastResort("fwgenc", [&] { return RunFwgenc(argc, argv); });
}
