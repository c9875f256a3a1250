#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calib/obd_command.hpp"
#include "calib/obd_reply.hpp"

namespace k42 {

// How a diagnostic request ended: the vehicle answered it; the vehicle said it has no such data ("NO DATA",
// a refusal 7F, or only other units' answers): the request is not supported; or no prompt came in the
// adapter link's wait.
enum class ObdOutcome { Read, NotSupported, NoAnswer };

// The readiness monitors of service 01 PID 01. Misfire, fuel system and components are the continuous
// ones (byte B); the others are byte C (supported) and byte D (not complete), read by the ignition type.
enum class ObdMonitor {
    Misfire,
    FuelSystem,
    Components,
    Catalyst,
    HeatedCatalyst,
    EvaporativeSystem,
    SecondaryAir,
    AirConditioning,
    OxygenSensor,
    OxygenSensorHeater,
    Egr,
    NmhcCatalyst,
    NoxAftertreatment,
    BoostPressure,
    ExhaustGasSensor,
    ParticulateFilter,
};

// A stable name of a monitor, for files and machine-readable output ("catalyst", "oxygen-sensor").
std::string_view MonitorKey(ObdMonitor monitor);
std::optional<ObdMonitor> MonitorFromKey(std::string_view key);

struct MonitorState {
    ObdMonitor monitor;
    bool complete = false;
    bool operator==(const MonitorState&) const = default;
};

struct ObdReadiness {
    bool mil = false;   // the malfunction indicator lamp is commanded on
    int codeCount = 0;  // confirmed emission-related codes
    bool compressionIgnition = false;
    std::vector<MonitorState> monitors;  // the supported ones, in the order of the bits
    bool operator==(const ObdReadiness&) const = default;
};

// Reads the engine's answer to "0101" (41 01 A B C D); nothing when it is not such an answer.
std::optional<ObdReadiness> DecodeReadiness(const ObdReply& reply);

// Freeze frame 0 of service 02: the code that stored it and the operating point at that moment. A value the
// vehicle did not store is absent.
struct ObdFreezeFrame {
    std::uint16_t code = 0;
    std::optional<std::uint8_t> fuelStatus;  // fuel system 1 status bits (1 open loop, 2 closed loop, ...)
    std::optional<int> loadPercent;
    std::optional<int> coolantC;
    std::optional<int> shortTrimPercent;
    std::optional<int> longTrimPercent;
    std::optional<int> engineRpm;
    std::optional<int> speedKmh;
    bool operator==(const ObdFreezeFrame&) const = default;
};

// The PIDs a freeze frame is read with, in the order they are asked.
inline constexpr std::uint8_t kFreezeFramePids[] = {0x03, 0x04, 0x05, 0x06, 0x07, 0x0C, 0x0D};

// Takes the engine's answer to "02 PID 00" (42 PID 00 data) into the frame; false when it is no such
// answer.
bool ApplyFreezeFramePid(const ObdReply& reply, std::uint8_t pid, ObdFreezeFrame& frame);
// The code of an answer to "020200"; 0000 says no frame is stored.
std::optional<std::uint16_t> DecodeFreezeFrameCode(const ObdReply& reply);

// The VIN of the answers to "0902": on CAN one message 49 02 01 and 17 characters; on older protocols
// numbered messages 49 02 n of four bytes each, the first padded with zeros. Taken from the lowest address
// that answered; nothing when no unit did or the characters are not printable.
std::optional<std::string> DecodeVin(const std::vector<ObdMessage>& messages);

template <typename T>
struct ObdItem {
    ObdOutcome outcome = ObdOutcome::NoAnswer;
    T value{};
    bool read() const { return outcome == ObdOutcome::Read; }
};

// Each request below sends its command(s) through the port, so each waits at most the port's prompt bounds.
ObdItem<std::string> ReadVin(ObdPort& port);
ObdItem<ObdReadiness> ReadReadiness(ObdPort& port);
// Frame 0; read with no frame: the vehicle keeps none (an empty list).
ObdItem<std::vector<ObdFreezeFrame>> ReadFreezeFrames(ObdPort& port);
// A list of codes: service 03 (stored), 07 (pending) or 0A (permanent).
ObdItem<std::vector<std::uint16_t>> ReadCodeList(ObdPort& port, std::uint8_t service, bool canProtocol);
ObdItem<std::vector<std::uint16_t>> ReadPermanentCodes(ObdPort& port, bool canProtocol);

}  // namespace k42
