#pragma once

#include <array>
#include <cstdint>

#include "calib/obd_command.hpp"
#include "calib/obd_data.hpp"

namespace k42 {

// Takes the trouble codes of a mode 03 (response byte 0x43) or mode 07 (0x47) reply. On CAN the response
// byte is followed by the number of codes and the codes; otherwise the reply is a row of 7-byte frames, each
// the response byte and up to three codes, and a code 0000 ends the list. At most 64 codes are kept.
int ParseTroubleCodes(const ObdReply& reply, std::uint8_t responseByte, bool canProtocol,
                      std::array<std::uint16_t, ObdValues::kMaxCodes>& codes);

// Sends "03" and "07" and fills the stored and pending code lists.
void ReadTroubleCodes(ObdPort& port, ObdValues& values);

}  // namespace k42
