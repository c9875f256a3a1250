#pragma once

#include <span>
#include <string_view>

namespace k42 {

// The configurator's language keys in the order in which it asks for them, which is the order a language
// file must keep: "FileVersion", "Font", then every numbered key from "1" to "1303".
std::span<const std::string_view> ConfiguratorLanguageKeys();

// Message texts added after the first release ("833" onwards). They are asked for after "1303", so a file
// written before they existed still applies every earlier key.
std::span<const std::string_view> LaterMessageKeys();

// Reflasher's keys "1000" .. "1024" ("1011" on: its refusal reasons and the stop question); in a shared file they stand after all of the configurator's keys.
std::span<const std::string_view> UpdaterLanguageKeys();

// The configurator's version, written into language.ini and required as a language file's "FileVersion".
inline constexpr std::string_view kSoftwareVersion = "3.1";

}  // namespace k42
