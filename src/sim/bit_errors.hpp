#pragma once

#include <cstdint>
#include <random>
#include <span>

namespace k42::sim {

// Bit errors on one direction of a serial line. Every bit time of a character (start bit, 8 data bits, 2 stop
// bits at 8N2) is hit independently with the given probability: a hit on a data bit flips it; a hit on the
// start bit or a stop bit is a framing error, which a serial driver that neither ignores nor marks such errors
// hands over as a 0x00 byte. Seeded, so a faulty line repeats exactly.
class BitErrors {
public:
    static constexpr int kBitsPerCharacter = 11;

    BitErrors(double ratePerBit, std::uint32_t seed);

    // Corrupts the bytes in place, as the line delivers them.
    void Apply(std::span<std::uint8_t> bytes);

    double rate() const { return rate_; }
    std::uint64_t hits() const { return hits_; }

private:
    void DrawNextHit();

    double rate_;
    std::mt19937_64 random_;
    std::geometric_distribution<std::uint64_t> gap_;
    // Bit times still to pass before the next hit.
    std::uint64_t untilHit_ = 0;
    std::uint64_t hits_ = 0;
};

}  // namespace k42::sim
