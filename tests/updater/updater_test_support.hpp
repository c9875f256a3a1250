#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "updater/firmware_encoder.hpp"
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

    std::vector<std::string> versions;
    std::vector<int> progress;
    int startEnabled = 0;
    int chooseFileEnabled = 0;
    int successes = 0;
    int failures = 0;
};

// A repeatable image of pseudo-random bytes.
inline Bytes MakeImage(std::size_t size, unsigned seed = 42) {
    std::mt19937 random(seed);
    Bytes image(size);
    for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
    return image;
}

// The firmware file our encoder writes for an image loaded at address 0; slow makes every record slow.
inline std::string EncodeImage(const Bytes& image, const std::string& version = "V3.2B", bool slow = false) {
    std::vector<FirmwareRecord> records;
    for (Bytes& bytes : IntelHexRecordsFromImage(image, 0)) records.push_back({slow, std::move(bytes)});
    return EncodeFirmwareFile(version, records);
}

}  // namespace k42::test
