#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace k42 {

// A four-byte password: the ECU password, the installer code, or what a password dialog returned.
using PasswordCode = std::array<std::uint8_t, 4>;

inline constexpr PasswordCode kNoPassword = {0xFF, 0xFF, 0xFF, 0xFF};

// The installer code in the per-user store: 16 characters, four per code byte in code order. Each byte is
// complemented and its low and then its high nibble replaced by the byte at that index of a table of 16
// distinct values, each written as two upper-case hexadecimal digits.
std::string ScrambleInstallerCode(const PasswordCode& code);
// Nothing unless the text is exactly 16 hexadecimal digits whose every pair is a value of the table: a
// damaged value means that no code is stored.
std::optional<PasswordCode> UnscrambleInstallerCode(std::string_view stored);

// The low 8 bits of at most the first four characters (UTF-16 units) of a password edit's text, the rest
// zero. Pasted text longer than four characters, or characters beyond Latin-1, can give nothing else.
PasswordCode EnteredCodeFromText(std::u16string_view text);

// The factory code of this installation: the line "FACTORY_CODE=" of Config.ini followed by exactly four
// upper-case ASCII letters. Nothing when it is missing or malformed, and then no stored code is the
// factory code.
std::optional<PasswordCode> ReadFactoryCode(const std::filesystem::path& configIni);

// The installer code kept on this PC and the mode it selects.
struct InstallerCodeState {
    bool hasStoredCode = false;    // a code is stored and it is not the factory code
    bool factoryCodeMode = false;  // the stored code is the factory code
    PasswordCode installerCode{};
};

InstallerCodeState SelectInstallerCodeMode(const std::optional<PasswordCode>& stored,
                                           const std::optional<PasswordCode>& factoryCode);

// Password setting (menu 32802): the code sent with command 0xF7 for an entry confirmed with OK. An empty
// entry (all zero) clears the ECU's password.
PasswordCode PasswordToSet(const PasswordCode& entered);

}  // namespace k42
