#include "platform/installer_code_settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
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

// Owner only, before anything is written (the settings file is replaced by a new one that keeps the rights
// of the old) and again afterwards.
void RestrictToOwner(const QString& fileName) {
#ifndef _WIN32
    const QByteArray path = QFile::encodeName(fileName);
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    return Store()->fileName();
}

std::optional<PasswordCode> InstallerCodeSettings::Read() {
    const auto store = Store();
    QSettings& settings = *store;
    if (QFileInfo::exists(settings.fileName())) RestrictToOwner(settings.fileName());
    const QVariant stored = settings.value(kValue);
    if (!stored.isValid()) return std::nullopt;
    return UnscrambleInstallerCode(stored.toString().toStdString());
}

void InstallerCodeSettings::Write(const PasswordCode& code) {
    const auto store = Store();
    QSettings& settings = *store;
    RestrictToOwner(settings.fileName());
    settings.setValue(kValue, QString::fromStdString(ScrambleInstallerCode(code)));
    settings.sync();
    RestrictToOwner(settings.fileName());
}

void InstallerCodeSettings::Remove() {
    const auto store = Store();
    QSettings& settings = *store;
    RestrictToOwner(settings.fileName());
    settings.remove(kValue);
    settings.sync();
    RestrictToOwner(settings.fileName());
}

}  // namespace k42::platform
