#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace k42::platform {

// A process that has a device open.
struct PortHolder {
    int pid = 0;
    std::string program;  // its name as the system keeps it (at most 15 characters on Linux)
};

// The device a port name stands for on POSIX systems: a name without a folder is a device under /dev, a
// relative path is meant from the working folder.
std::string DevicePathOfPort(const std::string& portName);

// Who holds the device at this path, where the system tells: on Linux the process with a lock on it (as our
// lines take), else the first process whose open files (procRoot/<pid>/fd) include it, among those this user
// may look into. Nothing elsewhere, or when none is found.
std::optional<PortHolder> FindPortHolder(const std::filesystem::path& devicePath,
                                         const std::filesystem::path& procRoot = "/proc");

// "in use by K42 (process 1234)", or "in use by another program" when the holder is unknown.
std::string InUseText(const std::optional<PortHolder>& holder);

}  // namespace k42::platform
