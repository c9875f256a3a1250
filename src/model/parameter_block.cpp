/*
 * Moves parameter records between their wire and memory layouts and pulls out-of-range settings
 * back to usable values. The order matters when normalising: NormaliseRecordD limits a field by
 * record A's switchRpm, so record A has to be normalised first for that limit to hold.
 */
#include "model/parameter_block.hpp"

#include <algorithm>

namespace k42 {

void RecordA::FromWire(std::span<const std::uint8_t, kWireSize> payload) {
    std::copy_n(payload.begin(), 9, bytes.begin());
    // Wire bytes 9 and 10 move up by one past the padding at offset 9, landing on
    // correctionOffset; ToWire must mirror these three ranges exactly.
    std::copy_n(payload.begin() + 9, 2, bytes.begin() + 10);
    std::copy_n(payload.begin() + 11, 7, bytes.begin() + 12);
}

std::array<std::uint8_t, RecordA::kWireSize> RecordA::ToWire() const {
    std::array<std::uint8_t, kWireSize> wire{};
    std::copy_n(bytes.begin(), 9, wire.begin());
    std::copy_n(bytes.begin() + 10, 2, wire.begin() + 9);
    std::copy_n(bytes.begin() + 12, 7, wire.begin() + 11);
    return wire;
}

void RecordD::FromWire(std::span<const std::uint8_t> payload) {
    const std::size_t count = payload.size();
    // Each group of bytes came with a firmware version, and is taken only when the record reaches its end:
    // a record of 15 or 17 bytes carries no half of a group.
    auto take = [&](std::size_t from, std::size_t to) {
        // The group's last index must lie inside the record: 17 bytes don't reach index 17, so
        // bytes 16 and 17 both become 0.
        const bool present = count > to;
        for (std::size_t i = from; i <= to; ++i) bytes[i] = present ? payload[i] : 0;
    };
    take(0, 13);
    take(14, 15);
    take(16, 17);
    take(18, 18);
    // The fuel-assist bytes come from a record of at least 20 bytes; one beyond its end reads as 0.
    if (count >= 20)
        for (std::size_t i = 19; i <= 21; ++i) bytes[i] = i < count ? payload[i] : 0;
}

void NormaliseRecordA(RecordA& a) {
    if (a.Get(RecordA::petrolInjectionMode) > 2) a.Set(RecordA::petrolInjectionMode, 0);
    const int temperature = a.Get(RecordA::switchTemperature);
    // Values outside the range go to a default rather than to the nearest limit, unlike
    // switchDelay, which is capped.
    if (temperature < 15 || temperature > 90) a.Set(RecordA::switchTemperature, 30);
    const int rpm = a.Get(RecordA::switchRpm);
    // In units of 20 rpm this accepts 600 to 3500 rpm and falls back to 1500.
    if (rpm < 30 || rpm > 175) a.Set(RecordA::switchRpm, 75);
    if (a.Get(RecordA::switchDelay) > 50) a.Set(RecordA::switchDelay, 50);
    const int ratio = a.Get(RecordA::correctionRatio);
    if (ratio < 50 || ratio > 200) a.Set(RecordA::correctionRatio, 100);
    const int offset = a.Get(RecordA::correctionOffset);
    if (offset < -500 || offset > 500) a.Set(RecordA::correctionOffset, 0);
}

void NormaliseRecordD(RecordD& d, const RecordA& a) {
    if (d.Get(RecordD::minGasRpm) > a.Get(RecordA::switchRpm))
        d.Set(RecordD::minGasRpm, a.Get(RecordA::switchRpm));
    if (d.Get(RecordD::rpmSignalType) > 2) d.Set(RecordD::rpmSignalType, 0);
    const int minTemperature = d.Get(RecordD::minGasTemperature);
    if (minTemperature < -20 || minTemperature > 15) d.Set(RecordD::minGasTemperature, 0);
    if (d.Get(RecordD::sequentialDelay) > 250) d.Set(RecordD::sequentialDelay, 250);
    const int mapCorrection = d.Get(RecordD::mapPressureCorrection);
    if (mapCorrection < 50 || mapCorrection > 200) d.Set(RecordD::mapPressureCorrection, 100);
    const int idleDrive = d.Get(RecordD::idleDriveCorrection);
    // A 0 is let through, which is also what FromWire stores when the record is too short to hold
    // this byte.
    if (idleDrive != 0 && (idleDrive < 50 || idleDrive > 200)) d.Set(RecordD::idleDriveCorrection, 100);
    if (d.Get(RecordD::accelEnrichment) > 20) d.Set(RecordD::accelEnrichment, 20);
}

}  // namespace k42
