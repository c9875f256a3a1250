/*
 * Wraps payloads into frames for both directions; the check byte is computed last, over everything
 * already in the frame.
 */
#include "link/ecu_frame.hpp"

namespace k42 {

namespace {

std::uint8_t ZeroSumCheck(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    // The negated sum brings the total to 0 modulo 256: FD 04 10 adds up to 0x111, so the check
    // byte is EF.
    return static_cast<std::uint8_t>(0u - sum);
}

}  // namespace

std::vector<std::uint8_t> BuildPcFrame(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame;
    frame.reserve(payload.size() + 3);
    frame.push_back(kPcSync);
    frame.push_back(static_cast<std::uint8_t>(payload.size() + 3));
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(ZeroSumCheck(frame));
    return frame;
}

std::vector<std::uint8_t> BuildEcuFrame(std::uint8_t code, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame;
    frame.reserve(payload.size() + 4);
    frame.push_back(kEcuSync);
    // The 4 counts sync, length, code and check byte, as the code is passed apart from the payload
    // here.
    frame.push_back(static_cast<std::uint8_t>(payload.size() + 4));
    frame.push_back(code);
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(ZeroSumCheck(frame));
    return frame;
}

}  // namespace k42
