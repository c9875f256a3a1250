#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace k42 {

// Frames on the ECU line. PC to ECU: FD, total length (payload + 3), payload beginning with the code, and a
// checksum that makes all bytes add up to 0 modulo 256. ECU to PC: DA, total length, code, payload, check byte.
inline constexpr std::uint8_t kPcSync = 0xFD;
inline constexpr std::uint8_t kEcuSync = 0xDA;

// The longest payload whose frame length still fits in the length byte.
inline constexpr std::size_t kMaxPayload = 252;

// Builds the PC-to-ECU frame for a payload of 1 to kMaxPayload bytes.
std::vector<std::uint8_t> BuildPcFrame(std::span<const std::uint8_t> payload);

// Builds an ECU-to-PC frame as the ECU sends it (used by the simulator and tests). The check byte follows the
// same sum-to-zero rule, and the configurator drops a frame that breaks it.
std::vector<std::uint8_t> BuildEcuFrame(std::uint8_t code, std::span<const std::uint8_t> payload);

}  // namespace k42
