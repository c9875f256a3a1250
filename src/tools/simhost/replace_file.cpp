/*
 * Writes the content to a temporary file and renames it over the path once all of it is written
 * and closed.
 */
#include "replace_file.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace k42::simhost {

bool ReplaceFile(const std::string& path, std::string_view content) {
    std::string temporary = path + ".XXXXXX";
    // Same folder as the path, because rename cannot cross file systems.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    bool written = true;
    for (std::size_t done = 0; done < content.size() && written;) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    // close() comes first in the condition, so the descriptor is closed even after a failed write.
    written = close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace k42::simhost
