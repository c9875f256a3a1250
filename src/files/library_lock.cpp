/*
 * Takes and frees an exclusive system lock on the file ".lock" in the library folder. Take opens
 * the file, retries TryLock until it succeeds, fails or runs out of time, and passes the open
 * handle to a LibraryLock, whose destructor closes it. The platform halves offer the same three
 * functions, so Take and the class hold no system calls.
 */
#include "files/library_lock.hpp"

#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace k42 {

namespace {

// A change holds the lock for one small read and one small write.
constexpr std::chrono::seconds kLongestWait{5};
constexpr std::chrono::milliseconds kRetryPeriod{10};
constexpr std::intptr_t kNoHandle = -1;

std::filesystem::path LockFileOf(const std::filesystem::path& libraryFolder) {
    return libraryFolder / ".lock";
}

#ifdef _WIN32

std::string SystemReason(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

// Sharing for reading and writing lets a second program open the file while it is locked, so it
// meets the conflict in TryLock, where it can wait.
std::intptr_t OpenLockFile(const std::filesystem::path& file, std::string& error) {
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = SystemReason(GetLastError());
        return kNoHandle;
    }
    return reinterpret_cast<std::intptr_t>(handle);
}

// False with an empty error means that another holder has the lock and a retry makes sense; a
// filled error ends the waiting in Take. Both platform versions must keep to this.
bool TryLock(std::intptr_t handle, std::string& error) {
    OVERLAPPED whole{};
    if (LockFileEx(reinterpret_cast<HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   1, 0, &whole))
        return true;
    const DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION) error = SystemReason(code);
    return false;
}

void Close(std::intptr_t handle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

#else

std::intptr_t OpenLockFile(const std::filesystem::path& file, std::string& error) {
    // Never through a link: the lock file is only ever a plain file of the library folder.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) error = std::generic_category().message(errno);
    return fd < 0 ? kNoHandle : fd;
}

bool TryLock(std::intptr_t handle, std::string& error) {
    if (::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) == 0) return true;
    // A held lock and an interrupting signal both leave error empty, so Take tries again.
    if (errno != EWOULDBLOCK && errno != EINTR) error = std::generic_category().message(errno);
    return false;
}

void Close(std::intptr_t handle) {
    ::close(static_cast<int>(handle));
}

#endif

}  // namespace

LibraryLock::Taken LibraryLock::Take(const std::filesystem::path& libraryFolder) {
    const std::filesystem::path file = LockFileOf(libraryFolder);
    std::string error;
    const std::intptr_t handle = OpenLockFile(file, error);
    if (handle == kNoHandle) return {std::nullopt, "cannot open " + file.string() + ": " + error};
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto giveUp = std::chrono::steady_clock::now() + kLongestWait;
    while (!TryLock(handle, error)) {
        if (!error.empty() || std::chrono::steady_clock::now() >= giveUp) {
            Close(handle);
            return {std::nullopt, "cannot lock " + file.string() + ": " +
                                      (error.empty() ? "another program keeps the library locked" : error)};
        }
        std::this_thread::sleep_for(kRetryPeriod);
    }
    return {LibraryLock(handle), {}};
}

LibraryLock::LibraryLock(LibraryLock&& other) noexcept : handle_(other.handle_) {
    // Without this the moved-from object would close the handle too and end the lock, already when
    // Take moves its temporary into the result.
    other.handle_ = kNoHandle;
}

LibraryLock::~LibraryLock() {
    // Closing the file ends the lock.
    if (handle_ != kNoHandle) Close(handle_);
}

}  // namespace k42
