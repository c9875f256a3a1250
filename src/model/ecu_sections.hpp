#pragma once

#include "model/calibration_tables.hpp"
#include "model/parameter_block.hpp"

namespace k42 {

// Every data section of the ECU once: the link keeps two of these, the ECU's last reported values
// (EcuImage) and the values the configurator wants the ECU to hold (WorkImage).
struct EcuSections {
    RecordA recordA;
    RecordD recordD;
    TempCorrectionTable reducerTempTable;
    TempCorrectionTable gasTempTable;
    MapTable map;

    bool operator==(const EcuSections&) const = default;
};

}  // namespace k42
