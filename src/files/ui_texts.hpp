#pragma once

#include <array>
#include <string>

namespace k42 {

// The message box texts and captions, filled with the built-in defaults; a language file may replace any
// entry (keys "800" .. "839" for entries 0 .. 39; "833" to "839" are asked for after the last key of the
// configurator's key list, "1303"). Entries 31 and 32 have no default. Texts are UTF-8.
struct MessageTexts {
    static constexpr std::size_t kCount = 40;
    std::array<std::string, kCount> entries = Defaults();

    const std::string& operator[](std::size_t i) const { return entries[i]; }
    static std::array<std::string, kCount> Defaults();
};

// The link's status bar texts; a language file may replace them.
struct StatusTexts {
    std::string notConnected = "   无连接";
    std::string connecting = "   连接中…";
    std::string connected = "   已连接";
    std::string firmwareVersionLabel = "控制器固件版本：";
    std::string hardwareVersionLabel = "硬件版本：";
};

// Indices of MessageTexts by their use.
namespace message {
inline constexpr std::size_t kEcuNeedsNewerSoftware = 0;
inline constexpr std::size_t kVersionMismatchCaption = 1;
inline constexpr std::size_t kUseSoftwareVersion = 2;
inline constexpr std::size_t kFirmwareTooOld = 3;
inline constexpr std::size_t kConfigLoaded = 8;
inline constexpr std::size_t kConfigLoadedCaption = 9;
inline constexpr std::size_t kConfigFileDamaged = 10;
inline constexpr std::size_t kConfigFileErrorCaption = 11;
inline constexpr std::size_t kConfigFileNeedsVersion = 12;
inline constexpr std::size_t kConfigFileVersionCaption = 13;
inline constexpr std::size_t kConfigFileMinorMismatch = 14;
inline constexpr std::size_t kConfigFileMinorCaption = 15;
inline constexpr std::size_t kEcuFirmwareDamaged = 16;
inline constexpr std::size_t kWarningCaption = 17;
inline constexpr std::size_t kNoEcu = 20;
inline constexpr std::size_t kSoftwareUpgradeCaption = 25;
inline constexpr std::size_t kSwitchEngineOff = 26;
inline constexpr std::size_t kConfigFieldRefused = 33;  // "%s" names the field
inline constexpr std::size_t kConfigLinkLost = 34;
inline constexpr std::size_t kPortNoAccess = 35;  // "%s" names the port
inline constexpr std::size_t kConfigRefusedWhileCalibrating = 36;
inline constexpr std::size_t kConfigCalibrationReread = 37;
inline constexpr std::size_t kConfigLanguageReread = 38;
inline constexpr std::size_t kConfigFactoryReset = 39;
}  // namespace message

// Formats a text holding one "%d" (the message texts that carry a version number) or one "%s".
std::string FormatNumber(const std::string& text, int value);
std::string FormatText(const std::string& text, const std::string& value);

}  // namespace k42
