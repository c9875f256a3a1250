#pragma once

#include <QString>
#include <cstdint>

#include "files/manufacturer_password.hpp"

namespace k42::platform {

// The installer code in the current user's settings store (QSettings, organisation "Vantor", application
// "K42"; on Linux ~/.config/Vantor/K42.conf), value "ID", scrambled. The file is kept readable and writable
// by its owner only, also when it existed before with wider rights. A store file that is not a regular file
// (a FIFO, a device) or is larger than kMaxFileBytes is never read nor written: the store then holds no code.
//
// Thread: the UI thread.
class InstallerCodeSettings : public InstallerCodeStore {
  public:
    std::optional<PasswordCode> Read() override;
    void Write(const PasswordCode& code) override;
    void Remove() override;

    // The store's file.
    static QString FileName();
    // Whether the store's file may be read: missing, or a regular file of at most kMaxFileBytes.
    static bool Usable();

    // One scrambled value and its group take some dozens of bytes.
    static constexpr std::uintmax_t kMaxFileBytes = 4096;
};

}  // namespace k42::platform
