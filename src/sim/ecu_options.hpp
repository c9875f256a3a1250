#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "sim/ecu_sections.hpp"

namespace k42::sim {

// An ECU password: four bytes. FF FF FF FF stands for "no password".
using EcuPassword = std::array<std::uint8_t, 4>;
inline constexpr EcuPassword kNoPassword{0xFF, 0xFF, 0xFF, 0xFF};

// How a simulated ECU is built and which faults it shows.
struct EcuOptions {
    // Identity (reply 0x02) and hardware version (reply 0x03).
    std::uint8_t fwMajor = 3;
    std::uint8_t fwMinor = 1;
    char fwLetter = 'A';
    std::uint8_t hwMajor = 1;
    std::uint8_t hwMinor = 0;

    // A password set at the factory; the ECU then starts locked.
    std::optional<EcuPassword> password;

    // Payload bytes of record D this firmware reports (older firmware reports fewer); 14 .. 22, values
    // outside are taken as the nearest end. Writes to bytes beyond it are acknowledged and have no effect.
    std::size_t recordDLength = kRecordDSize;

    // Write codes the ECU acknowledges without taking the value.
    std::set<std::uint8_t> refusedWrites;

    // Without a gas temperature sensor the live gas temperature reads -128 (0x80).
    bool gasSensorPresent = true;

    // Line noise: after a reply frame, now and then a few random bytes that are never a sync byte 0xDA.
    bool lineNoise = false;
    // Replies in splitPieces pieces (at most one per byte), each following the one before splitGapMs later.
    bool splitReplies = false;
    std::size_t splitPieces = 2;
    std::uint64_t splitGapMs = 10;
    // Seed of the noise bytes and of the split points, so a faulty line repeats exactly.
    std::uint32_t seed = 1;

    // Time between a request and the start of its reply; a request code listed in replyDelayByCode takes its
    // own delay instead.
    std::uint64_t replyDelayMs = 0;
    std::map<std::uint8_t, std::uint64_t> replyDelayByCode;

    // Automatic calibration: each of the six stages lasts calibrationStageMs, then the ECU reports the result
    // (1 = success, 2 .. 5 failures) and the grade.
    std::uint64_t calibrationStageMs = 1000;
    std::uint8_t calibrationResult = 1;
    std::uint8_t calibrationGrade = 5;

    // What the ECU holds when it starts.
    EcuSections initialSections = EcuSections::FactoryDefaults();
};

}  // namespace k42::sim
