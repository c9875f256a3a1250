/*
 * Copies a polled value into a recording row only when its bit in the supported masks is set; an
 * unsupported one keeps RecordedObd's default instead of taking the polled number.
 */
#include "calib/obd_recording.hpp"

namespace k42 {

RecordedObd RecordedObdFrom(const ObdValues& values) {
    RecordedObd obd;
    const auto supported = [&](int bit) { return (values.pidMaskA & (1u << bit)) != 0; };
    if (supported(0)) obd.fuelStatus = values.fuelStatus;
    if (supported(1)) obd.coolantTemp = values.coolantTemp;
    if (supported(2)) obd.engineRpm = values.engineRpm;
    if (supported(4)) obd.shortTrim[0] = values.shortTrim;
    if (supported(5)) obd.longTrim[0] = values.longTrim;
    if ((values.pidMaskB & (1u << 2)) != 0) obd.shortTrim[1] = values.shortTrim2;
    if ((values.pidMaskB & (1u << 3)) != 0) obd.longTrim[1] = values.longTrim2;
    return obd;
}

}  // namespace k42
