/*
 * Models what an engine control unit remembers for diagnosis: a count of closed-loop seconds, one
 * freeze frame and the permanent codes. Advance turns elapsed time into that count and sets the
 * codes that fall due; SetCode and Clear change the same state, and MonitorStatus and
 * FreezeFramePid encode it as reply bytes. The stored-code list belongs to the caller, so Clear
 * leaves it alone.
 */
#include "sim/simulated_diagnostics.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace k42::sim {
namespace {

// The non-continuous monitors of a spark-ignition engine this car has (PID 01 byte C), with the part of
// monitorSeconds after which each completes.
struct Monitor {
    int bit;
    double part;
};
// With monitorSeconds at 60 they complete after 60, 48, 30 and 12 seconds. No part may exceed 1.0,
// or the constructor's full count would leave that monitor incomplete.
constexpr std::array<Monitor, 4> kMonitors = {{{0, 1.0}, {2, 0.8}, {5, 0.5}, {6, 0.2}}};
// Misfire, fuel system and components are supported (byte B bits 0..2) and, being continuous, complete.
constexpr std::uint8_t kContinuousSupported = 0x07;

// 128 means no correction: +10 percent gives 140.8, rounded to 141, while +100 percent gives 256
// and is held at 255 instead of wrapping to 0.
std::uint8_t TrimByte(double percent) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(percent * 128.0 / 100.0 + 128.0), 0L, 255L));
}

}  // namespace

SimulatedDiagnostics::SimulatedDiagnostics(DiagnosticsOptions options) : options_(std::move(options)) {
    closedLoopSeconds_ = options_.monitorsIncomplete ? 0.0 : static_cast<double>(options_.monitorSeconds);
}

void SimulatedDiagnostics::Advance(const SimulatedVehicle& vehicle, std::uint64_t nowMs,
                                   std::vector<std::uint16_t>& stored) {
    // The first call fixes the time origin, so it adds no closed-loop time, though a code due
    // after 0 seconds already sets.
    if (!startMs_) {
        startMs_ = lastMs_ = nowMs;
        // Codes the car already had when the simulation began carry the operating point of its start.
        if (!stored.empty()) SetCode(stored.front(), vehicle, stored);
    }
    // A clock that steps back counts as no time passed; the unsigned subtraction below would
    // otherwise wrap to a huge value.
    nowMs = std::max(nowMs, lastMs_);
    if (vehicle.closedLoop() && vehicle.engineRpm() > 0)
        closedLoopSeconds_ += static_cast<double>(nowMs - lastMs_) / 1000.0;
    lastMs_ = nowMs;
    // Done before the permanent-code check, so a code falling due now cancels a pending removal.
    // Erasing the entry makes it set only once.
    auto& timed = options_.codesToSet;
    for (auto it = timed.begin(); it != timed.end();) {
        if (nowMs - *startMs_ >= static_cast<std::uint64_t>(it->afterSeconds) * 1000) {
            SetCode(it->code, vehicle, stored);
            it = timed.erase(it);
        } else {
            ++it;
        }
    }
    // A permanent code goes once the monitors have run again after a clearing without the fault coming back.
    if (clearedSinceCodes_ && AllMonitorsComplete()) {
        options_.permanentCodes.clear();
        clearedSinceCodes_ = false;
    }
}

void SimulatedDiagnostics::SetCode(std::uint16_t code, const SimulatedVehicle& vehicle,
                                   std::vector<std::uint16_t>& stored) {
    if (std::find(stored.begin(), stored.end(), code) == stored.end()) stored.push_back(code);
    auto& permanent = options_.permanentCodes;
    if (std::find(permanent.begin(), permanent.end(), code) == permanent.end()) permanent.push_back(code);
    clearedSinceCodes_ = false;
    if (freezeFrame_) return;
    StoredFreezeFrame frame;
    frame.code = code;
    frame.fuelStatus = vehicle.fuelStatus();
    frame.load = static_cast<std::uint8_t>(std::clamp(vehicle.throttle(), 0, 255));
    // The offset of 40 lets temperatures below zero fit a byte: 90 degrees is stored as 130.
    frame.coolant = static_cast<std::uint8_t>(std::clamp(vehicle.coolantTemp() + 40, 0, 255));
    frame.shortTrim = TrimByte(vehicle.shortTrim());
    frame.longTrim = TrimByte(vehicle.longTrim());
    frame.rpmQuarters = static_cast<std::uint16_t>(std::clamp(vehicle.engineRpm() * 4, 0, 0xFFFF));
    frame.speed = static_cast<std::uint8_t>(std::clamp(vehicle.engineRpm() / 40, 0, 255));
    freezeFrame_ = frame;
}

void SimulatedDiagnostics::Clear() {
    freezeFrame_.reset();
    closedLoopSeconds_ = 0;
    clearedSinceCodes_ = !options_.permanentCodes.empty();
}

bool SimulatedDiagnostics::AllMonitorsComplete() const {
    return completedMonitors() == static_cast<int>(kMonitors.size());
}

int SimulatedDiagnostics::completedMonitors() const {
    return static_cast<int>(std::count_if(kMonitors.begin(), kMonitors.end(), [this](const Monitor& m) {
        // This test and the one in MonitorStatus must stay exact opposites, or the count and the
        // incomplete bits would disagree.
        return closedLoopSeconds_ >= m.part * options_.monitorSeconds;
    }));
}

std::vector<std::uint8_t> SimulatedDiagnostics::MonitorStatus(std::size_t storedCount) const {
    // Bit 7 of this byte is the warning lamp, which leaves seven bits for the count: two codes
    // give 0x82.
    const auto count = static_cast<std::uint8_t>(std::min<std::size_t>(storedCount, 127));
    std::uint8_t supported = 0;
    std::uint8_t incomplete = 0;
    for (const Monitor& m : kMonitors) {
        supported = static_cast<std::uint8_t>(supported | (1u << m.bit));
        if (closedLoopSeconds_ < m.part * options_.monitorSeconds)
            incomplete = static_cast<std::uint8_t>(incomplete | (1u << m.bit));
    }
    const std::uint8_t mil = storedCount > 0 ? 0x80 : 0x00;
    return {static_cast<std::uint8_t>(mil | count), kContinuousSupported, supported, incomplete};
}

std::vector<std::uint8_t> SimulatedDiagnostics::FreezeFramePid(std::uint8_t pid) const {
    // Bits run from the highest down, starting at PID 01, so 0x18 in the second byte marks 0C and
    // 0D; a PID added to the switch needs its bit here.
    if (pid == 0x00) {
        // PIDs 02 (the code), 03, 04, 05, 06, 07, 0C and 0D.
        return {0x7E, 0x18, 0x00, 0x00};
    }
    if (pid == 0x02) {
        // No frame stored reads as the code 0000.
        const std::uint16_t code = freezeFrame_ ? freezeFrame_->code : 0;
        return {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
    }
    if (!freezeFrame_) return {};
    const StoredFreezeFrame& f = *freezeFrame_;
    switch (pid) {
        case 0x03:
            return {f.fuelStatus, 0x00};
        case 0x04:
            return {f.load};
        case 0x05:
            return {f.coolant};
        case 0x06:
            return {f.shortTrim};
        case 0x07:
            return {f.longTrim};
        case 0x0C:
            return {static_cast<std::uint8_t>(f.rpmQuarters >> 8), static_cast<std::uint8_t>(f.rpmQuarters)};
        case 0x0D:
            return {f.speed};
        default:
            return {};
    }
}

}  // namespace k42::sim
