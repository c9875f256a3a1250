#pragma once

#include <vector>

#include "files/live_recording.hpp"
#include "model/ecu_sections.hpp"

namespace k42 {

// A recording replayed with another MAP: the gas time each gas sample had and the one the other MAP would
// have given at the same operating point. The gas time goes with the cell the ECU looks up (taken as
// proportional to it); the rest of the ECU's corrections stay as they were.
struct WhatIfSample {
    double seconds = 0;
    double recordedGasTime = 0;  // microseconds, injector 1
    double gasTimeWithMap = 0;
};

struct WhatIfReplay {
    std::vector<WhatIfSample> samples;
    // The mean of gasTimeWithMap over recordedGasTime, 1 without samples.
    double meanRatio = 1.0;
};

// Only samples on gas with a gas time and a cell value in effect count. The MAP in effect at each sample is
// the recording's own (its header and changes), base's where the recording has none.
WhatIfReplay ReplayWithMap(const RecordingRead& recording, const EcuSections& base, const MapTable& map);

}  // namespace k42
