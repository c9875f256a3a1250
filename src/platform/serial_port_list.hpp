#pragma once

#include <string>
#include <vector>

namespace k42::platform {

// The serial ports the system lists, by device path, in a stable order. Pseudo-terminals are never listed:
// a simulator is reached by its path.
std::vector<std::string> EnumerateSerialPorts();

}  // namespace k42::platform
