/*
 * Converts four-byte codes between their stored text, a password edit's text and Config.ini's
 * factory line, and derives the mode from them. UnscrambleInstallerCode reverses
 * ScrambleInstallerCode. Its result and ReadFactoryCode's are both optional, as
 * SelectInstallerCodeMode takes them, so a damaged or missing value needs no separate error path.
 */
#include "files/installer_code.hpp"

#include <algorithm>
#include <sstream>

#include "files/bounded_file.hpp"

namespace k42 {

namespace {

// The program's own scramble table: 16 distinct byte values, indexed by a nibble.
constexpr std::array<std::uint8_t, 16> kScrambleTable = {0x3A, 0xC5, 0x17, 0x8E, 0x62, 0xD9, 0x04, 0xB1,
                                                         0x7F, 0x28, 0xE3, 0x95, 0x4C, 0xF0, 0x5B, 0xA6};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Takes lower-case digits too, though ScrambleInstallerCode writes upper-case ones.
std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return std::nullopt;
}

// The position of the value in the table is the nibble itself; as the table's values are distinct,
// there is at most one.
std::optional<std::uint8_t> NibbleOf(char high, char low) {
    const auto h = HexDigit(high);
    const auto l = HexDigit(low);
    if (!h || !l) return std::nullopt;
    const auto value = static_cast<std::uint8_t>(*h * 16 + *l);
    const auto at = std::find(kScrambleTable.begin(), kScrambleTable.end(), value);
    if (at == kScrambleTable.end()) return std::nullopt;
    return static_cast<std::uint8_t>(at - kScrambleTable.begin());
}

}  // namespace

std::string ScrambleInstallerCode(const PasswordCode& code) {
    std::string stored;
    for (std::uint8_t byte : code) {
        // Example: 0x41 becomes 0xBE, so index 0xE is written first and then index 0xB.
        const auto inverted = static_cast<std::uint8_t>(~byte);
        for (std::uint8_t nibble :
             {static_cast<std::uint8_t>(inverted & 0x0F), static_cast<std::uint8_t>(inverted >> 4)}) {
            const std::uint8_t value = kScrambleTable[nibble];
            stored += kHexDigits[value >> 4];
            stored += kHexDigits[value & 0x0F];
        }
    }
    return stored;
}

std::optional<PasswordCode> UnscrambleInstallerCode(std::string_view stored) {
    // With the length fixed at 16, the highest index used below is 4 * 3 + 3 = 15.
    if (stored.size() != 16) return std::nullopt;
    PasswordCode code{};
    for (std::size_t i = 0; i < code.size(); ++i) {
        const auto low = NibbleOf(stored[4 * i], stored[4 * i + 1]);
        const auto high = NibbleOf(stored[4 * i + 2], stored[4 * i + 3]);
        if (!low || !high) return std::nullopt;
        // The complement is computed as an int, and the cast keeps its low 8 bits: high 0xB and
        // low 0xE give 0xBE and then 0x41.
        code[i] = static_cast<std::uint8_t>(~(*high << 4 | *low));
    }
    return code;
}

// "AB" gives 41 42 00 00 and an empty text gives all zeros, the value PasswordToSet treats as an
// empty entry.
PasswordCode EnteredCodeFromText(std::u16string_view text) {
    PasswordCode code{};
    for (std::size_t i = 0; i < code.size() && i < text.size(); ++i)
        code[i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    return code;
}

std::optional<PasswordCode> ReadFactoryCode(const std::filesystem::path& configIni) {
    constexpr std::string_view kKey = "FACTORY_CODE=";
    const BoundedFile file = ReadBoundedFile(configIni, file_bound::kSettingsFile);
    if (!file.ok()) return std::nullopt;
    std::istringstream in(std::string(file.bytes.begin(), file.bytes.end()));
    for (std::string line; std::getline(in, line);) {
        // A CR left in place would make the value five characters long and fail the length check.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first line that starts with the key decides: if its value is malformed, no later
        // line is tried.
        if (!line.starts_with(kKey)) continue;
        const std::string value = line.substr(kKey.size());
        if (value.size() != 4 ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            return std::nullopt;
        return PasswordCode{static_cast<std::uint8_t>(value[0]), static_cast<std::uint8_t>(value[1]),
                            static_cast<std::uint8_t>(value[2]), static_cast<std::uint8_t>(value[3])};
    }
    return std::nullopt;
}

// At most one flag is set. Without a stored code both stay false and the code stays zero; without
// a factory code any stored code sets hasStoredCode.
InstallerCodeState SelectInstallerCodeMode(const std::optional<PasswordCode>& stored,
                                           const std::optional<PasswordCode>& factoryCode) {
    InstallerCodeState state;
    if (!stored) return state;
    state.installerCode = *stored;
    if (factoryCode && *stored == *factoryCode)
        state.factoryCodeMode = true;
    else
        state.hasStoredCode = true;
    return state;
}

PasswordCode PasswordToSet(const PasswordCode& entered) {
    // Only four zero bytes count as empty and become FF FF FF FF; a code with some zero bytes is
    // returned as entered.
    return entered == PasswordCode{} ? kNoPassword : entered;
}

}  // namespace k42
