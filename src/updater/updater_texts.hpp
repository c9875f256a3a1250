#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>

#include "updater/firmware_file.hpp"

namespace k42 {

// The updater's texts, in the order of their language keys "1000" .. "1030".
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
    // Why a firmware file is refused, in the order of FirmwareRefusal (None has no text).
    RefusedTooLarge,
    RefusedUnreadable,
    RefusedBadVersionLine,
    RefusedNoCheckLine,
    RefusedDamagedCheckLine,
    RefusedOtherFormat,
    RefusedNoRecords,
    RefusedBadRecord,
    RefusedContentMismatch,
    // Closing while the ECU is being flashed.
    StopCaption,
    StopQuestion,
    StopButton,
    ContinueButton,
    StoppedText,
    // An update that went through on a line too noisy to confirm the image.
    UnconfirmedCaption,
    UnconfirmedQuestion,
    UpdateAgainButton,
    NotNowButton,
    // The firmware file dialog's type list, before the patterns.
    FirmwareFiles,
    AllFiles,
};
inline constexpr std::size_t kUpdaterTextCount = 31;
inline constexpr int kFirstUpdaterKey = 1000;
// A language file that lacks a text (or leaves it empty) keeps the built-in one, so no label, button or
// message box is ever empty and no reason goes unsaid.

// The texts as UTF-8, the built-in ones and those from a language file alike.
struct UpdaterTexts {
    std::array<std::string, kUpdaterTextCount> texts;
    // The serial adapter holds received bytes too long ("%d" ms); the configurator's key "SlowAdapterText".
    std::string slowAdapter;

    const std::string& operator[](UpdaterText which) const { return texts[static_cast<std::size_t>(which)]; }

    // The dialog's own texts and the reasons and questions; the four message strings are empty.
    static UpdaterTexts Defaults();
};

// The text that tells why a file was refused; refusal must not be None.
UpdaterText RefusalText(FirmwareRefusal refusal);

// Defaults, replaced from the language file named in language.ini when that file's "FileVersion" equals
// language.ini's second line.
UpdaterTexts LoadUpdaterTexts(const std::filesystem::path& workingDirectory);

}  // namespace k42
