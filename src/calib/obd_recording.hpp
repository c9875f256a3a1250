#pragma once

#include "calib/obd_data.hpp"
#include "files/live_recording.hpp"

namespace k42 {

// The adapter's values as a recording row keeps them: only those the vehicle supports and the link read.
// The link reads one bank's trims, so bank 2 stays absent.
RecordedObd RecordedObdFrom(const ObdValues& values);

}  // namespace k42
