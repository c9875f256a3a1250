#include "platform/installer_code_settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <filesystem>
#include <memory>

namespace k42::platform {

namespace {

const QString kOrganisation = QStringLiteral("Vantor");
const QString kApplication = QStringLiteral("K42");
const QString kValue = QStringLiteral("ID");

// The same file whichever program (K42, k42ctl) opens it.
std::unique_ptr<QSettings> Store() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                                       kApplication);
}

// The settings class reads its whole file as soon as it is made, with no bound and blocking on a FIFO; so
// the file is looked at first, and the store is used only while it is missing or a regular file of a size a
// store of one value can have.
bool StoreFileMayBeRead() {
#ifdef _WIN32
    return true;  // the per-user store is the registry there, not a file
#else
    std::error_code error;
    const std::filesystem::path path(QFile::encodeName(InstallerCodeSettings::FileName()).toStdString());
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return true;
    if (error || status.type() != std::filesystem::file_type::regular) return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && size <= InstallerCodeSettings::kMaxFileBytes;
#endif
}

// Owner only, before anything is written (the settings file is replaced by a new one that keeps the rights
// of the old) and again afterwards.
void RestrictToOwner(const QString& fileName) {
#ifndef _WIN32
    const QByteArray path = QFile::encodeName(fileName);
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // Never waits for a reader, should a FIFO take the file's place after it was looked at.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
#else
    (void)fileName;
#endif
}

}  // namespace

QString InstallerCodeSettings::FileName() {
#ifdef _WIN32
    return Store()->fileName();
#else
    // Where the settings class keeps a user's native settings on this platform, named without making one
    // (which would read the file).
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/") +
           kOrganisation + QStringLiteral("/") + kApplication + QStringLiteral(".conf");
#endif
}

bool InstallerCodeSettings::Usable() { return StoreFileMayBeRead(); }

std::optional<PasswordCode> InstallerCodeSettings::Read() {
    if (!StoreFileMayBeRead()) return std::nullopt;
    const auto store = Store();
    QSettings& settings = *store;
    if (QFileInfo::exists(settings.fileName())) RestrictToOwner(settings.fileName());
    const QVariant stored = settings.value(kValue);
    if (!stored.isValid()) return std::nullopt;
    return UnscrambleInstallerCode(stored.toString().toStdString());
}

void InstallerCodeSettings::Write(const PasswordCode& code) {
    if (!StoreFileMayBeRead()) return;
    const auto store = Store();
    QSettings& settings = *store;
    RestrictToOwner(settings.fileName());
    settings.setValue(kValue, QString::fromStdString(ScrambleInstallerCode(code)));
    settings.sync();
    RestrictToOwner(settings.fileName());
}

void InstallerCodeSettings::Remove() {
    if (!StoreFileMayBeRead()) return;
    const auto store = Store();
    QSettings& settings = *store;
    RestrictToOwner(settings.fileName());
    settings.remove(kValue);
    settings.sync();
    RestrictToOwner(settings.fileName());
}

}  // namespace k42::platform
