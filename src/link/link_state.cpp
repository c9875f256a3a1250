/*
 * Pure lookup from a read-sequence position to its request and successor; the sequence advances
 * only if the caller stores the returned next state.
 */
#include "link/link_state.hpp"

namespace k42 {

ReadStep NextReadStep(std::uint8_t state) {
    using namespace link_state;
    const auto request = static_cast<std::uint8_t>(state + 1);
    switch (state) {
        case kIdentify:
        case kHardwareVersion:
        case kLockCheck:
            return {request, state};  // repeated until the handshake reply moves the state on
        // The cycle skips unused states: 19 sends 20, then continues at 31.
        case kReadGasTable:
            return {request, kReadRpmAxis};
        case kReadLastMapColumn:
            return {request, kReadCycleEnd};
        case kReadCycleEnd:
            return {request, kReadRecordA};
        case kHeld:
            return {std::nullopt, kHeld};
        default:
            break;
    }
    if ((state >= kReadRecordA && state < kReadGasTable) || (state >= kReadRpmAxis && state < kReadLastMapColumn))
        return {request, static_cast<std::uint8_t>(state + 1)};
    // A state outside the sequence, such as 3 or 25, sends nothing and restarts the cycle at 16.
    return {std::nullopt, kReadRecordA};
}

}  // namespace k42
