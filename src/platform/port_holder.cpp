/*
 * Finds out which process keeps a port from being opened and puts the answer into words. The port
 * name becomes a device path, and the search then goes over procRoot in two passes: first the lock
 * table, then the open descriptors of the processes listed there. Several processes may have the
 * device open, while an exclusive lock points to one. What cannot be read counts as no match, so
 * the result may be empty.
 */
#include "platform/port_holder.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#ifdef __linux__
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace k42::platform {

namespace {

#ifdef __linux__
// The whole name must be a positive number: "1234" gives 1234, while "self", "12a" and "0" give
// nothing.
std::optional<int> ProcessNumber(const std::string& name) {
    int pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc{} || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

// Compares device numbers, not paths, so a descriptor opened through another node or a symbolic
// link still matches. A folder that may not be read sets error, which ends the loop with false.
bool HoldsDevice(const std::filesystem::path& fdFolder, dev_t device) {
    std::error_code error;
    for (std::filesystem::directory_iterator fd(fdFolder, error), end; !error && fd != end; fd.increment(error)) {
        struct stat opened{};
        if (::stat(fd->path().c_str(), &opened) == 0 && S_ISCHR(opened.st_mode) && opened.st_rdev == device)
            return true;
    }
    return false;
}

// The process that holds a whole-file lock on the device, as the programs here lock a port they open:
// procRoot/locks names it by the file system and inode of the device node ("FLOCK ... PID MAJ:MIN:INODE").
std::optional<int> LockingProcess(const std::filesystem::path& procRoot, const struct stat& target) {
    std::ifstream locks(procRoot / "locks");
    char wanted[64];
    // st_dev and st_ino identify the node itself, unlike the st_rdev compared for open files.
    // Major and minor are hex, the inode decimal: 0, 5 and 678 give "00:05:678".
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(target.st_dev), minor(target.st_dev),
                  static_cast<unsigned long long>(target.st_ino));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        int pid = 0;
        if (!(fields >> number >> kind) || kind != "FLOCK") continue;  // "->" marks a process waiting for it
        if (fields >> mode >> access >> pid >> device && device == wanted && pid > 0) return pid;
    }
    return std::nullopt;
}

std::string ProgramName(const std::filesystem::path& processFolder) {
    std::ifstream comm(processFolder / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}
#endif

}  // namespace

std::string DevicePathOfPort(const std::string& portName) {
    return portName.find('/') == std::string::npos ? "/dev/" + portName : portName;
}

std::optional<PortHolder> FindPortHolder(const std::filesystem::path& devicePath,
                                         const std::filesystem::path& procRoot) {
#ifdef __linux__
    struct stat target{};
    if (::stat(devicePath.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) return std::nullopt;
    if (const std::optional<int> pid = LockingProcess(procRoot, target))
        return PortHolder{*pid, ProgramName(procRoot / std::to_string(*pid))};
    // A program that keeps others out without such a lock: whoever has the device open.
    std::error_code error;
    for (std::filesystem::directory_iterator process(procRoot, error), end; !error && process != end;
         process.increment(error)) {
        const std::optional<int> pid = ProcessNumber(process->path().filename().string());
        if (!pid || !HoldsDevice(process->path() / "fd", target.st_rdev)) continue;
        return PortHolder{*pid, ProgramName(process->path())};
    }
#else
    (void)devicePath;
    (void)procRoot;
#endif
    return std::nullopt;
}

std::string InUseText(const std::optional<PortHolder>& holder) {
    if (!holder) return "in use by another program";
    // An empty name, as when comm could not be read, still leaves the number: "in use by a program
    // (process 1234)".
    return "in use by " + (holder->program.empty() ? std::string("a program") : holder->program) + " (process " +
           std::to_string(holder->pid) + ")";
}

}  // namespace k42::platform
