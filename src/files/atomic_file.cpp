/*
 * Writes files through a temporary one beside the target and clears away temporaries left behind.
 * The public write functions differ only in whether an existing target may be replaced; they pick
 * a random temporary name and pass it to the platform's WriteThroughTemporary, which writes,
 * flushes, closes and then moves the file into place, in that order. IsWriterTemporaryName
 * recognises the names TemporaryBeside makes, and RemoveWriterLeftovers relies on it to choose
 * what to delete, so the name pattern must change in both places together.
 */
#include "files/atomic_file.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace k42 {

namespace {

constexpr std::string_view kOldBackupTemporary = ".r8d.tmp";
// A writer's temporary file lives for as long as a small file takes to reach the disk.
constexpr std::chrono::seconds kInFlight{60};

// The temporary stands in the target's own folder because a rename or hard link cannot cross file
// systems. Two 32-bit draws make 64 bits, printed as 16 lowercase hex digits, which with the
// terminating zero fill the 17 characters.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
    std::random_device random;
    const std::uint64_t value = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(value));
    std::filesystem::path temporary = target;
    temporary += std::string(kWriterTemporaryMark) + suffix;
    return temporary;
}

FileWriteResult Failure(const std::filesystem::path& target, const std::string& reason) {
    return {"cannot write " + target.string() + ": " + reason};
}

#ifdef _WIN32

std::string SystemReason(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

FileWriteResult WriteThroughTemporary(const std::filesystem::path& target,
                                      const std::filesystem::path& temporary,
                                      std::span<const std::uint8_t> bytes, bool replace) {
    // CREATE_NEW fails on anything already at the name, a link included.
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Nothing is deleted here, since a file already at the temporary name is not this call's own.
    // nameTaken stays false, as it speaks of the target only.
    if (file == INVALID_HANDLE_VALUE) return Failure(target, SystemReason(GetLastError()));
    DWORD failure = 0;
    std::size_t done = 0;
    while (failure == 0 && done < bytes.size()) {
        // WriteFile takes a 32-bit count, so the bytes go in pieces of at most 1 MiB; 2.5 MiB
        // takes three when each is written whole.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        // A write that reports success but moves no bytes counts as a failure, or the loop would
        // never end. The system may then have no error code, hence the substitute.
        if (!WriteFile(file, bytes.data() + done, piece, &written, nullptr) || written == 0)
            failure = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
        done += written;
    }
    // The contents must be on the disk before the move, or a power loss could leave the target's
    // name on a file without its data.
    if (failure == 0 && !FlushFileBuffers(file)) failure = GetLastError();
    // Closed even after a failure, and before the move, because the file was opened without
    // sharing and could not be renamed while the handle is open. The first failure is the one
    // reported.
    if (!CloseHandle(file) && failure == 0) failure = GetLastError();
    // Without MOVEFILE_REPLACE_EXISTING the move fails on anything at the target, in one step.
    const DWORD moveFlags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (failure == 0 && !MoveFileExW(temporary.c_str(), target.c_str(), moveFlags)) failure = GetLastError();
    if (failure == 0) return {};
    DeleteFileW(temporary.c_str());
    FileWriteResult result = Failure(target, SystemReason(failure));
    result.nameTaken = failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS;
    return result;
}

#else

std::string SystemReason(int code) {
    return std::generic_category().message(code);
}

FileWriteResult WriteThroughTemporary(const std::filesystem::path& target,
                                      const std::filesystem::path& temporary,
                                      std::span<const std::uint8_t> bytes, bool replace) {
    // The new file keeps the rights of the file it replaces; a new one gets the usual rights less the umask.
    struct stat existing {};
    // Only a regular file passes on its rights; when creating a new file the target is not looked
    // at here, and the link call below decides whether the name is free.
    const bool replaces = replace && ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return Failure(target, SystemReason(errno));
    int failure = 0;
    // Set explicitly because the umask applies to the mode given to open. The mask keeps the
    // permission bits and drops the file type.
    if (replaces && ::fchmod(fd, existing.st_mode & 07777) != 0) failure = errno;
    std::size_t done = 0;
    while (failure == 0 && done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal may interrupt the write before any byte is written; that is no failure, and the
        // same piece is tried again.
        if (written < 0 && errno == EINTR) continue;
        // A short write just advances done and the loop goes on with the rest. A write of zero
        // bytes sets no errno, so it is reported as a full disk.
        if (written <= 0)
            failure = written < 0 ? errno : ENOSPC;
        else
            done += static_cast<std::size_t>(written);
    }
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0) {
        // A hard link is made only where nothing stands, in one step: a new file never replaces another.
        if (replace ? ::rename(temporary.c_str(), target.c_str()) != 0
                    : ::link(temporary.c_str(), target.c_str()) != 0)
            failure = errno;
        else if (!replace)
            ::unlink(temporary.c_str());
    }
    // Whatever step failed, the temporary is removed; after a failed rename or link it still
    // stands under its own name.
    if (failure != 0) {
        ::unlink(temporary.c_str());
        FileWriteResult result = Failure(target, SystemReason(failure));
        result.nameTaken = failure == EEXIST;
        return result;
    }
    // The rename itself reaches the disk with the folder.
    std::filesystem::path folder = target.parent_path();
    // A bare file name has no parent path and means the current folder.
    if (folder.empty()) folder = ".";
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    // The file already stands under its name by now, so the outcome of flushing the folder does
    // not change the result.
    return {};
}

#endif

}  // namespace

FileWriteResult WriteFileAtomically(const std::filesystem::path& target,
                                    std::span<const std::uint8_t> bytes) {
    // A path ending in a separator, such as "folder/", has no file name; the temporary's suffix
    // would otherwise be added to nothing.
    if (target.filename().empty()) return Failure(target, "not a file name");
    return WriteThroughTemporary(target, TemporaryBeside(target), bytes, true);
}

// The text is written byte for byte, without converting line ends.
FileWriteResult WriteFileAtomically(const std::filesystem::path& target, std::string_view text) {
    return WriteFileAtomically(target,
                               std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

FileWriteResult WriteNewFileAtomically(const std::filesystem::path& target,
                                       std::span<const std::uint8_t> bytes) {
    if (target.filename().empty()) return Failure(target, "not a file name");
    return WriteThroughTemporary(target, TemporaryBeside(target), bytes, false);
}

FileWriteResult WriteNewFileAtomically(const std::filesystem::path& target, std::string_view text) {
    return WriteNewFileAtomically(target,
                                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool IsWriterTemporaryName(std::string_view fileName) {
    // The last mark counts, so a target whose own name contains the mark is still judged by the 16
    // lowercase hex digits at the end. A name that starts with its only mark has no target part
    // and goes on to the older pattern.
    const std::size_t mark = fileName.rfind(kWriterTemporaryMark);
    if (mark != std::string_view::npos && mark > 0) {
        const std::string_view random = fileName.substr(mark + kWriterTemporaryMark.size());
        return random.size() == 16 && random.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    }
    return fileName.starts_with("ecu-") && fileName.ends_with(kOldBackupTemporary);
}

std::size_t RemoveWriterLeftovers(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    const auto now = std::filesystem::file_time_type::clock::now();
    // A folder that cannot be opened gives an empty iteration and so a result of 0.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code status;
        // is_regular_file follows links, so links have to be excluded separately.
        if (!entry.is_regular_file(status) || entry.is_symlink(status)) continue;
        if (!IsWriterTemporaryName(entry.path().filename().string())) continue;
        // Another program working in the same folder may be writing this one right now.
        const auto age = now - entry.last_write_time(status);
        // The age is checked both ways because clocks can differ: files stamped 30 seconds ago or
        // 30 seconds ahead are kept, those 90 seconds off either way are removed. A file whose
        // time cannot be read is left alone.
        if (status || (age < kInFlight && age > -kInFlight)) continue;
        if (std::filesystem::remove(entry.path(), status)) ++removed;
    }
    return removed;
}

std::optional<std::string> PrepareOwnFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return "cannot create the folder " + folder.string() + ": " + error.message();
    // create_directories accepts a link to an existing folder without an error, so the name itself
    // is examined afterwards, without following it.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error)))
        return folder.string() + " is not a folder (a link is not followed)";
    return std::nullopt;
}

}  // namespace k42
