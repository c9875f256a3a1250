#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace k42 {

// The names of the ECU's fields, for reports to the fitter: by the byte of a section, and by the write
// command that carries a field.
std::string RecordAFieldName(std::size_t offset);
std::string RecordDFieldName(std::size_t offset);
std::string MapFieldName(std::size_t offset);
// "recordA.switchRpm", "reducerTable[3]", "map.cell column 5" ...; the code in hexadecimal for others.
std::string WriteCommandName(std::uint8_t code);

}  // namespace k42
