/*
 * Makes a pseudo-terminal pair with serial-line settings and, if wanted, a symlink with a fixed
 * name to its slave path. Both factories return null and fill in the error text on failure; on
 * success the returned object owns what was made, and its destructor closes the descriptors or
 * removes the link.
 */
#include "pty_endpoint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace k42::simhost {

namespace {

// Reads errno, so it has to run before any close(), which may overwrite it.
std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool SetEcuLineSettings(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    cfmakeraw(&settings);
    cfsetispeed(&settings, B19200);
    cfsetospeed(&settings, B19200);
    // CSIZE is a mask of several bits, so it is cleared before CS8 is set; otherwise old size bits
    // would mix in.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    settings.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

std::unique_ptr<PtyEndpoint> PtyEndpoint::Open(std::string& error) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        error = SystemError("posix_openpt");
        return nullptr;
    }
    // The slave cannot be opened until the master has been granted and unlocked.
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        error = SystemError("grantpt/unlockpt");
        close(master);
        return nullptr;
    }
    char name[256];
    if (ptsname_r(master, name, sizeof name) != 0) {
        error = SystemError("ptsname");
        close(master);
        return nullptr;
    }
    const int slave = open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        error = SystemError(std::string("open ") + name);
        close(master);
        return nullptr;
    }
    if (!SetEcuLineSettings(slave)) {
        error = SystemError("terminal settings");
        close(slave);
        close(master);
        return nullptr;
    }
    // With a non-blocking master, a write to a full terminal returns at once instead of stalling
    // the caller.
    const int flags = fcntl(master, F_GETFL);
    if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = SystemError("non-blocking master");
        close(slave);
        close(master);
        return nullptr;
    }
    // From here the object closes both descriptors; until now each failure path had to close them
    // itself.
    return std::unique_ptr<PtyEndpoint>(new PtyEndpoint(master, slave, name));
}

PtyEndpoint::PtyEndpoint(int master, int slave, std::string slavePath)
    : master_(master), slave_(slave), slavePath_(std::move(slavePath)) {}

PtyEndpoint::~PtyEndpoint() {
    close(slave_);
    close(master_);
}

std::unique_ptr<TerminalLink> TerminalLink::Create(const std::string& linkPath, const std::string& target,
                                                   std::string& error) {
    struct stat existing {};
    // lstat looks at the link itself, so a link whose terminal is gone is still found.
    if (lstat(linkPath.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            error = linkPath + " exists and is not a symlink; not replacing it";
            return nullptr;
        }
        if (unlink(linkPath.c_str()) != 0) {
            error = SystemError("remove stale " + linkPath);
            return nullptr;
        }
    }
    if (symlink(target.c_str(), linkPath.c_str()) != 0) {
        error = SystemError("symlink " + linkPath);
        return nullptr;
    }
    return std::unique_ptr<TerminalLink>(new TerminalLink(linkPath, target));
}

TerminalLink::TerminalLink(std::string linkPath, std::string target)
    : linkPath_(std::move(linkPath)), target_(std::move(target)) {}

TerminalLink::~TerminalLink() {
    // Another run may have taken the name over meanwhile; only our own link is removed.
    std::vector<char> buffer(target_.size() + 2);
    // The buffer is longer than the target, so a longer path is not cut down to a match: for
    // "/dev/pts/3" it holds 12 characters, and "/dev/pts/31" is read whole and differs.
    const ssize_t length = readlink(linkPath_.c_str(), buffer.data(), buffer.size());
    if (length >= 0 && std::string(buffer.data(), static_cast<std::size_t>(length)) == target_) {
        unlink(linkPath_.c_str());
    }
}

}  // namespace k42::simhost
