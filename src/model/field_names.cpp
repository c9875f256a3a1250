/*
 * Gives readable names to section offsets and write command codes. Record names come from tables
 * indexed by byte offset, and MAP names are computed from the section's layout. WriteCommandName
 * maps ranges of codes onto the same record names, so a change to a name table also changes what
 * it reports.
 */
#include "model/field_names.hpp"

#include <cstdio>

#include "model/calibration_tables.hpp"

namespace k42 {

namespace {

// Indexed by byte offset without a range check, so offsets must stay below 20 here and below 22
// for record D. A two-byte field has its name twice, which keeps the later entries in step.
constexpr const char* kRecordANames[20] = {
    "cylinderMask",     "fuelIsLpg",        "petrolInjectionMode", "minPulse",          "switchTemperature",
    "switchRpm",        "switchMode",       "switchDelay",         "correctionRatio",   "padding",
    "correctionOffset", "correctionOffset", "mapTableEnabled",     "reducerSensorType", "levelSensorType",
    "levelVoltage[0]",  "levelVoltage[1]",  "levelVoltage[2]",     "levelVoltage[3]",   "padding"};
constexpr const char* kRecordDNames[22] = {
    "optionBits",         "minGasRpm",       "gasSensorType",       "workPressure",      "minPressure",
    "pressureFaultTime",  "rpmFromSensor",   "rpmSignalType",       "minGasTemperature", "sequentialDelay",
    "asyncInjectionTime", "mapPressureCorrection", "lowLevelDelay", "hotStart",          "railMinOpenTime",
    "railMaxOpenTime",    "reserved16",      "idleDriveCorrection", "accelEnrichment",   "fuelAssistAmount",
    "fuelAssistTime",     "fuelAssistRpm"};

}  // namespace

std::string RecordAFieldName(std::size_t offset) { return std::string("recordA.") + kRecordANames[offset]; }
std::string RecordDFieldName(std::size_t offset) { return std::string("recordD.") + kRecordDNames[offset]; }

std::string MapFieldName(std::size_t offset) {
    // The tests run in layout order, each relying on the one before to rule out smaller offsets.
    // Both bytes of a time word give the same index: offsets 14 and 15 are timeAxis[1].
    if (offset < MapTable::kTimeAxisOffset) return "map.rpmAxis[" + std::to_string(offset) + "]";
    if (offset < MapTable::kCellsOffset)
        return "map.timeAxis[" + std::to_string((offset - MapTable::kTimeAxisOffset) / 2) + "]";
    // Cells are stored column by column, so the quotient is the column: offset 49 is cell 13,
    // named column 2, row 2.
    const std::size_t cell = offset - MapTable::kCellsOffset;
    return "map.cell[column " + std::to_string(cell / 12 + 1) + ", row " + std::to_string(cell % 12 + 1) + "]";
}

std::string WriteCommandName(std::uint8_t code) {
    // Codes follow the record's offsets with gaps: 0x89 is offset 8, 0x8A skips the padding byte
    // to 10, and 0x8B continues at 12, past the second byte of correctionOffset.
    if (code >= 0x81 && code <= 0x89) return RecordAFieldName(code - 0x81u);
    if (code == 0x8A) return RecordAFieldName(10);
    if (code >= 0x8B && code <= 0x8D) return RecordAFieldName(code - 0x8Bu + 12);
    if (code == 0x8E) return "recordA.levelVoltage";
    if (code >= 0x8F && code <= 0x9F) return "reducerTable[" + std::to_string(code - 0x8F) + "]";
    if (code == 0xA0 || code == 0xA1) return "map.timeAxis";
    if (code == 0xA2) return "map.rpmAxis";
    if (code >= 0xA3 && code <= 0xAE) return "map.cell column " + std::to_string(code - 0xA2);
    if (code >= 0xB0 && code <= 0xC5) return RecordDFieldName(code - 0xB0u);
    if (code >= 0xCF && code <= 0xDF) return "gasTable[" + std::to_string(code - 0xCF) + "]";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", code);
    return hex;
}

}  // namespace k42
