/*
 * Shared material for the updater's tests: a view that records the protocol's reports, repeatable
 * firmware images, and files that the updater has to refuse. Good files are built with the
 * program's own encoder, and nearly all the bad ones are derived from such a file by one targeted
 * change, so each refusal can be traced to a single cause.
 */
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "updater/firmware_encoder.hpp"
#include "updater/firmware_file.hpp"
#include "updater/intel_hex.hpp"
#include "updater/updater_view.hpp"

namespace k42::test {

using Bytes = std::vector<std::uint8_t>;

// Records what the protocol reports, in order.
class RecordingUpdaterView final : public UpdaterView {
  public:
    void ShowCurrentVersion(const std::string& text) override { versions.push_back(text); }
    void ShowProgress(int percent) override { progress.push_back(percent); }
    void EnableStartButton() override { ++startEnabled; }
    void EnableChooseFileButton() override { ++chooseFileEnabled; }
    void ReportSuccess() override { ++successes; }
    void ReportFailure() override { ++failures; }
    void ReportUnconfirmed() override { ++unconfirmed; }

    // Order is kept within each list only; how a version report and a progress report followed
    // each other cannot be told from here.
    std::vector<std::string> versions;
    std::vector<int> progress;
    int startEnabled = 0;
    int chooseFileEnabled = 0;
    int successes = 0;
    int failures = 0;
    int unconfirmed = 0;
};

// A repeatable image of pseudo-random bytes.
inline Bytes MakeImage(std::size_t size, unsigned seed = 42) {
    // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
    std::mt19937 random(seed);
    Bytes image(size);
    for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
    return image;
}

// The firmware file our encoder writes for an image loaded at address 0; slow makes every record slow.
inline std::string EncodeImage(const Bytes& image, const std::string& version = "V3.2B", bool slow = false) {
    std::vector<FirmwareRecord> records;
    // The record's bytes are moved out of the temporary list, which lives until the loop ends.
    for (Bytes& bytes : IntelHexRecordsFromImage(image, 0)) records.push_back({slow, std::move(bytes)});
    return EncodeFirmwareFile(version, records);
}

// A firmware file the updater must refuse, and why.
struct BadFirmwareFile {
    // Added to failure messages, since one test runs through all the files.
    const char* name;
    std::string content;
    FirmwareRefusal refusal;
};

// One of every kind of file the updater refuses, each made from a good file of a small image.
inline std::vector<BadFirmwareFile> BadFirmwareFiles() {
    const std::string good = EncodeImage(MakeImage(1024), "V3.2B");
    // Changes the first occurrence only. The text must be present: find would otherwise give npos,
    // and replace would throw.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string changed = good;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    // The check line is the second line. checkAt is just behind the first line end and checkEnd
    // just behind the second, so joining what lies around them drops that line alone.
    const std::size_t checkAt = good.find("\r\n") + 2;
    const std::size_t checkEnd = good.find("\r\n", checkAt) + 2;
    // The first record mark from the middle onwards. The erase runs up to and including the
    // newline, so one whole record disappears and the remaining lines stay well formed.
    const std::size_t lineAt = good.find('@', good.size() / 2);
    std::string lineLost = good;
    lineLost.erase(lineAt, good.find('\n', lineAt) + 1 - lineAt);
    Bytes garbage = MakeImage(200 * 1024, 7);
    std::string oldFormat = replaced("format=2 ", "");
    // The reasons also fix the order of the checks: the garbage has no check line either, but its
    // version line is judged first. Cutting at the last '@' leaves whole lines, so only the
    // content check notices; nine characters earlier the cut falls inside a record, which gives
    // BadRecord.
    return {
        {"EmptyFile", "", FirmwareRefusal::NoCheckLine},
        {"OnlyAVersionLine", "V3.2B\r\n", FirmwareRefusal::NoCheckLine},
        {"GarbageBinary", std::string(garbage.begin(), garbage.end()), FirmwareRefusal::BadVersionLine},
        {"DamagedCheckKeyword", replaced("K42CHECK", "K42CHEKC"), FirmwareRefusal::NoCheckLine},
        {"NoCheckLine", good.substr(0, checkAt) + good.substr(checkEnd), FirmwareRefusal::NoCheckLine},
        {"UnreadableCheckLine", replaced("crc32=", "crc="), FirmwareRefusal::DamagedCheckLine},
        {"CheckOfTheFirstFormat", oldFormat, FirmwareRefusal::OtherFormat},
        {"ZeroRecordsWithAValidCheck", EncodeFirmwareFile("V3.2B", {}), FirmwareRefusal::NoRecords},
        {"ChangedMarker", replaced("\n@", "\n#"), FirmwareRefusal::ContentMismatch},
        {"ChangedVersionLine", replaced("V3.2B", "V3.2C"), FirmwareRefusal::ContentMismatch},
        {"RecordLineLost", lineLost, FirmwareRefusal::ContentMismatch},
        {"TruncatedAfterAWholeLine", good.substr(0, good.rfind('@')), FirmwareRefusal::ContentMismatch},
        {"TruncatedInsideARecord", good.substr(0, good.rfind('@') - 9), FirmwareRefusal::BadRecord},
        {"VersionLineTooLong", replaced("V3.2B", std::string(65, 'V')), FirmwareRefusal::BadVersionLine},
        {"VersionLineWithAControlCharacter", replaced("V3.2B", "V3\x1B[2J"), FirmwareRefusal::BadVersionLine},
        {"OverTheSizeBound", good + std::string(kMaxFirmwareFileBytes, '\n'), FirmwareRefusal::TooLarge},
    };
}

}  // namespace k42::test
