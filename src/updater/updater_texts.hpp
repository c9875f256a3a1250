#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>

namespace k42 {

// The updater's texts, in the order of their language keys "1000" .. "1010".
enum class UpdaterText : std::size_t {
    WindowTitle,
    CurrentVersionLabel,
    UpgradeVersionLabel,
    ProgressLabel,
    ChooseFileButton,
    StartButton,
    ExitButton,
    SuccessCaption,
    SuccessText,
    FailureCaption,
    FailureText,
};
inline constexpr std::size_t kUpdaterTextCount = 11;
inline constexpr int kFirstUpdaterKey = 1000;

// The texts as 8-bit strings: the built-in ones are UTF-8, those from a language file are its bytes.
struct UpdaterTexts {
    std::array<std::string, kUpdaterTextCount> texts;

    const std::string& operator[](UpdaterText which) const { return texts[static_cast<std::size_t>(which)]; }

    // The dialog's own texts; the four message strings are empty.
    static UpdaterTexts Defaults();
};

// Defaults, replaced from the language file named in language.ini when that file's "FileVersion" equals
// language.ini's second line. Then every key is applied, a missing one as an empty text.
UpdaterTexts LoadUpdaterTexts(const std::filesystem::path& workingDirectory);

}  // namespace k42
