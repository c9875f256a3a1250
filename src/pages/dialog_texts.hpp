#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace k42::pages {

// The small dialogs' texts from the language file (keys "701" .. "715" for entries 1 .. 15; entry 0 is not
// used). Until a language file has given them the dialogs keep their own resource texts. UTF-8.
struct DialogTexts {
    static constexpr std::size_t kCount = 16;
    std::array<std::string, kCount> entries{};

    const std::string& operator[](std::size_t i) const { return entries[i]; }
};

// Entries by their use.
namespace dialog_text {
inline constexpr std::size_t kInputCaption = 1;
inline constexpr std::size_t kSearchWait = 2;
inline constexpr std::size_t kLoadWait = 3;
inline constexpr std::size_t kInputModeGroup = 4;
inline constexpr std::size_t kInputAbsolute = 5;
inline constexpr std::size_t kInputAdd = 6;
inline constexpr std::size_t kInputAddPercent = 7;
inline constexpr std::size_t kOk = 8;
inline constexpr std::size_t kCancel = 9;
inline constexpr std::size_t kPasswordLabel = 10;
inline constexpr std::size_t kPasswordAgainLabel = 11;
inline constexpr std::size_t kMapSetCaption = 12;
inline constexpr std::size_t kMapSetSpeedHeading = 13;
inline constexpr std::size_t kMapSetTimeHeading = 14;
inline constexpr std::size_t kObdSearchWait = 15;
}  // namespace dialog_text

}  // namespace k42::pages
