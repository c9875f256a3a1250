/*
 * Reads a whole file into memory up to a limit given by the caller, and words the possible errors.
 * The path is examined first, so a folder or device is refused before it is opened; on each error
 * the bytes are left empty.
 */
#include "files/bounded_file.hpp"

#include <fstream>

namespace k42 {

BoundedFile ReadBoundedFile(const std::filesystem::path& path, std::size_t maxBytes) {
    BoundedFile file;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Tested before the error code, which can be set for a missing path as well.
    if (status.type() == std::filesystem::file_type::not_found) {
        file.error = FileReadError::Missing;
        return file;
    }
    if (error) {
        file.error = FileReadError::Unreadable;
        return file;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        file.error = FileReadError::NotRegular;
        return file;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.error = FileReadError::Unreadable;
        return file;
    }
    // Read one byte past the bound, so a file that grows after the check is still caught.
    file.bytes.resize(maxBytes + 1);
    in.read(reinterpret_cast<char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    // Reaching the end early sets only the eof and fail bits and is the normal case, so only bad
    // counts as an error.
    if (in.bad()) {
        file.error = FileReadError::Unreadable;
        file.bytes.clear();
        return file;
    }
    // With a limit of 64 the buffer holds 65 bytes: a count of 64 passes, 65 means too large.
    file.bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (file.bytes.size() > maxBytes) {
        file.error = FileReadError::TooLarge;
        file.bytes.clear();
    }
    return file;
}

std::string FileReadErrorText(FileReadError error, std::size_t maxBytes) {
    switch (error) {
        case FileReadError::None: return "read";
        case FileReadError::Missing: return "no such file";
        case FileReadError::NotRegular: return "not a regular file";
        case FileReadError::TooLarge: return "larger than " + std::to_string(maxBytes) + " bytes";
        case FileReadError::Unreadable: return "cannot be read";
    }
    return "cannot be read";
}

}  // namespace k42
