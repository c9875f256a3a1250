#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "model/byte_record.hpp"

namespace k42 {

// Record A of the parameter block: 20 bytes in memory and in files, 18 on the wire (offsets 9 and 19 are
// padding that never travels and never causes a write).
struct RecordA : ByteRecord<20> {
    static constexpr U8Field cylinderMask{0};         // 7 = 3 cylinders, 15 = 4 cylinders
    static constexpr U8Field fuelIsLpg{1};            // 1 LPG, 0 CNG
    static constexpr U8Field petrolInjectionMode{2};  // 0 sequential, 1 grouped, 2 simultaneous
    static constexpr U8Field minPulse{3};
    static constexpr I8Field switchTemperature{4};  // degrees C
    static constexpr U8Field switchRpm{5};          // units of 20 rpm
    static constexpr U8Field switchMode{6};
    static constexpr U8Field switchDelay{7};         // 0.1 s
    static constexpr U8Field correctionRatio{8};     // percent
    static constexpr I16Field correctionOffset{10};  // microseconds
    static constexpr U8Field mapTableEnabled{12};
    static constexpr U8Field reducerSensorType{13};
    static constexpr U8Field levelSensorType{14};
    static constexpr std::size_t kLevelVoltageOffset = 15;  // four bytes, 0.02 V each
    static constexpr std::size_t kWireSize = 18;

    std::uint8_t levelVoltage(std::size_t i) const { return bytes[kLevelVoltageOffset + i]; }
    void setLevelVoltage(std::size_t i, std::uint8_t v) { bytes[kLevelVoltageOffset + i] = v; }

    // Takes the 18 wire bytes of reply 0x11; the padding bytes are left as they are.
    void FromWire(std::span<const std::uint8_t, kWireSize> payload);
    // The 18 bytes the ECU keeps and reports, without the padding.
    std::array<std::uint8_t, kWireSize> ToWire() const;
};

// Record D of the parameter block: 22 bytes; older firmware sends fewer (14 .. 22) on the wire.
struct RecordD : ByteRecord<22> {
    static constexpr U8Field optionBits{0};  // bit 0 stopWithoutRpm, bit 1 railHeating
    static constexpr U8Field minGasRpm{1};   // units of 20 rpm
    static constexpr U8Field gasSensorType{2};
    static constexpr U8Field workPressure{3};  // 0.01 bar
    static constexpr U8Field minPressure{4};
    static constexpr U8Field pressureFaultTime{5};  // 20 ms
    static constexpr U8Field rpmFromSensor{6};
    static constexpr U8Field rpmSignalType{7};
    static constexpr I8Field minGasTemperature{8};
    static constexpr U8Field sequentialDelay{9};
    static constexpr U8Field asyncInjectionTime{10};
    static constexpr U8Field mapPressureCorrection{11};
    static constexpr U8Field lowLevelDelay{12};
    static constexpr U8Field hotStart{13};
    static constexpr U8Field railMinOpenTime{14};
    static constexpr U8Field railMaxOpenTime{15};
    static constexpr U8Field reserved16{16};
    static constexpr U8Field idleDriveCorrection{17};
    static constexpr U8Field accelEnrichment{18};
    static constexpr U8Field fuelAssistAmount{19};
    static constexpr U8Field fuelAssistTime{20};
    static constexpr U8Field fuelAssistRpm{21};

    static constexpr std::uint8_t kStopWithoutRpmBit = 0x01;
    static constexpr std::uint8_t kRailHeatingBit = 0x02;

    // Takes a reply 0x13 payload of any length. Bytes 14-15 and 16-17 are taken only as whole pairs (at
    // least 16 and 18 bytes), byte 18 from 19 bytes; missing ones read as 0. The fuel-assist bytes 19 .. 21
    // keep their values unless the record reaches byte 19 (at least 20 bytes).
    void FromWire(std::span<const std::uint8_t> payload);
};

// The codes of the level sensor types in the order of the page's list.
inline constexpr std::array<std::uint8_t, 5> kLevelSensorTypeCodes = {0, 2, 5, 3, 128};

// Corrections made to the working values before they are shown: out-of-range values are replaced, and since
// the working values change, the corrected values are then written to the ECU.
void NormaliseRecordA(RecordA& record);
void NormaliseRecordD(RecordD& record, const RecordA& recordA);

}  // namespace k42
