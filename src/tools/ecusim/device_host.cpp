#include "device_host.hpp"

#include <utility>

namespace k42::ecusim {

DeviceHost::DeviceHost(sim::EcuOptions options, BootloaderFactory bootloader, StartIn start)
    : ecu_(std::move(options)), makeBootloader_(std::move(bootloader)), active_(&ecu_) {
    if (start == StartIn::Bootloader) StartBootloader();
}

std::vector<std::uint8_t> DeviceHost::Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) {
    std::vector<std::uint8_t> out = active_->Receive(bytes, nowMs);
    HandOverIfAsked();
    return out;
}

std::vector<std::uint8_t> DeviceHost::Poll(std::uint64_t nowMs) {
    return active_->Poll(nowMs);
}

std::string DeviceHost::DumpJson() const {
    std::string json = ecu_.DumpJson();
    if (bootloader_ && !json.empty() && json.back() == '}') {
        json.pop_back();
        json += ",\"bootloader\":" + bootloader_->DumpJson() + "}";
    }
    return json;
}

std::vector<std::uint8_t> DeviceHost::ProgrammedImage() const {
    return bootloader_ ? bootloader_->ProgrammedImage() : std::vector<std::uint8_t>{};
}

void DeviceHost::HandOverIfAsked() {
    if (active_ != &ecu_ || !ecu_.EnterBootRequested()) return;
    StartBootloader();
}

void DeviceHost::StartBootloader() {
    if (!makeBootloader_) return;
    bootloader_ = makeBootloader_();
    if (bootloader_) active_ = bootloader_.get();
}

}  // namespace k42::ecusim
