#pragma once

// A full disk, made by the POSIX file size limit: until Lift() or the end of its life, a write past the given
// size fails with EFBIG (its signal ignored) instead of ending the test program. Windows has no such limit.
#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>

namespace k42::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { Lift(); }
    void Lift() { setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

}  // namespace k42::test
#endif
