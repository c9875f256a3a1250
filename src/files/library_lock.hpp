#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace k42 {

// Held while an entry's vehicle file is read, changed and written back. K42 and k42ctl may change the same
// entry at the same moment (the fitter ties a backup in the window while a script ties another); without it
// the later write would carry the older list and one tie would be lost. The lock lives in a file of the
// library folder and is the system's own lock on it, so a program that dies frees it at once.
class LibraryLock {
  public:
    struct Taken;
    // Waits a few seconds for another program's change to end; a program that holds it longer is stuck, and
    // the change is refused with the reason rather than waiting for ever.
    static Taken Take(const std::filesystem::path& libraryFolder);

    LibraryLock(LibraryLock&& other) noexcept;
    LibraryLock& operator=(LibraryLock&&) = delete;
    LibraryLock(const LibraryLock&) = delete;
    ~LibraryLock();

  private:
    explicit LibraryLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

struct LibraryLock::Taken {
    std::optional<LibraryLock> lock;
    std::string error;  // English, naming the lock file
};

}  // namespace k42
