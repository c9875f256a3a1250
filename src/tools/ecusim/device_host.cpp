/*
 * Feeds the line's traffic to one active device, the application or the bootloader, through a
 * single pointer. Receive lets the active device answer first and only then looks for a hand-over
 * or a finished flash, so the old device's last bytes still go out; Poll looks for the finished
 * flash alone. The ECU object is assigned anew in place, so its address holds, while a used
 * bootloader is kept for the dump and the image.
 */
#include "device_host.hpp"

#include <utility>

namespace k42::ecusim {

DeviceHost::DeviceHost(sim::EcuOptions options, BootloaderFactory bootloader, StartIn start)
    : flashedOptions_(options), ecu_(std::move(options)), makeBootloader_(std::move(bootloader)), active_(&ecu_) {
    if (start == StartIn::Bootloader) StartBootloader();
}

void DeviceHost::SetFlashedVersion(std::uint8_t major, std::uint8_t minor, char letter) {
    flashedOptions_.fwMajor = major;
    flashedOptions_.fwMinor = minor;
    flashedOptions_.fwLetter = letter;
}

std::vector<std::uint8_t> DeviceHost::Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) {
    std::vector<std::uint8_t> out = active_->Receive(bytes, nowMs);
    HandOverIfAsked();
    RestartApplicationIfFlashed();
    return out;
}

std::vector<std::uint8_t> DeviceHost::Poll(std::uint64_t nowMs) {
    std::vector<std::uint8_t> out = active_->Poll(nowMs);
    RestartApplicationIfFlashed();
    return out;
}

std::string DeviceHost::DumpJson() const {
    std::string json = ecu_.DumpJson();
    if (!json.empty() && json.back() == '}') {
        json.pop_back();
        json += ",\"handOversToBootloader\":" + std::to_string(handOvers_);
        if (bootloader_) json += ",\"bootloader\":" + bootloader_->DumpJson();
        json += "}";
    }
    return json;
}

void DeviceHost::RestartApplicationIfFlashed() {
    if (!bootloader_ || active_ != bootloader_.get() || !bootloader_->Complete() || bootloader_->AnswersPending())
        return;
    sim::EcuOptions options = flashedOptions_;
    // Sections and password are read before the assignment below replaces the ECU that holds them;
    // the version comes from flashedOptions_.
    options.initialSections = ecu_.Sections();
    options.password = ecu_.Password();
    ecu_ = sim::EcuSimulator(options);
    active_ = &ecu_;
}

std::vector<std::uint8_t> DeviceHost::ProgrammedImage() const {
    return bootloader_ ? bootloader_->ProgrammedImage() : std::vector<std::uint8_t>{};
}

void DeviceHost::HandOverIfAsked() {
    if (active_ != &ecu_ || !ecu_.EnterBootRequested()) return;
    ++handOvers_;
    StartBootloader();
}

void DeviceHost::StartBootloader() {
    if (!makeBootloader_) return;
    bootloader_ = makeBootloader_();
    if (bootloader_) active_ = bootloader_.get();
}

}  // namespace k42::ecusim
