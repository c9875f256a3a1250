#pragma once

#include <QString>

#include "files/manufacturer_password.hpp"

namespace k42::platform {

// The installer code in the current user's settings store (QSettings, organisation "Vantor", application
// "K42"; on Linux ~/.config/Vantor/K42.conf), value "ID", scrambled. The file is kept readable and writable
// by its owner only, also when it existed before with wider rights.
//
// Thread: the UI thread.
class InstallerCodeSettings : public InstallerCodeStore {
  public:
    std::optional<PasswordCode> Read() override;
    void Write(const PasswordCode& code) override;
    void Remove() override;

    // The store's file.
    static QString FileName();
};

}  // namespace k42::platform
