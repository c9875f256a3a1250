#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "calib/obd_command.hpp"
#include "calib/obd_data.hpp"

namespace k42 {

// Takes the trouble codes of a mode 03 (response byte 0x43) or mode 07 (0x47) answer, from every unit that
// answered, units in the order of their addresses. On CAN a unit's answer is the response byte, the number
// of codes and the codes; otherwise it is a row of 7-byte frames, each the response byte and up to three
// codes, and a code 0000 ends that unit's list. At most 64 codes are kept. Nothing when no unit gave a
// readable answer: a vehicle that did not answer has not said it has no codes.
std::optional<int> ParseTroubleCodes(const std::vector<ObdMessage>& messages, std::uint8_t responseByte,
                                     bool canProtocol, std::array<std::uint16_t, ObdValues::kMaxCodes>& codes);

// Sends "03" and "07" and fills the stored and pending code lists; a list without an answer is left empty.
// True when the vehicle answered both.
bool ReadTroubleCodes(ObdPort& port, ObdValues& values);

// Sends "04"; true only when a unit gave the positive answer (0x44): "NO DATA", a refusal (7F 04 ..) or
// silence leave the codes in the vehicle.
bool ClearTroubleCodes(ObdPort& port);

}  // namespace k42
