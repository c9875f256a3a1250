#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "files/ui_texts.hpp"

namespace k42 {

// What the link reports and the words a front end shows for it. The link tells what happened, with its data;
// each front end picks its own boxes and formats from these texts, so the configurator, k42ctl and the tests
// say the same thing in the chosen language.

enum class MessageIcon { Information, Exclamation, Error };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct WordedMessage {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::Information;
    MessageButtons buttons = MessageButtons::Ok;
};

struct FirmwareVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    char letter = 0;
    bool operator==(const FirmwareVersion&) const = default;
};

struct HardwareVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
};

struct EcuVersions {
    FirmwareVersion firmware;
    HardwareVersion hardware;
};

// The state of the link that the status bar shows.
enum class LinkStatus {
    NotConnected,
    Connecting,
    Connected,
    PortNoAccess,    // the user lacks the rights to the port named with it
    UpdaterRunning,  // the firmware updater holds the port
    NoEcuFound,      // a search ended without an ECU beside a file open offline, with no box to say so
};

// Something the fitter must be told about, or asked, during the conversation with the ECU.
struct LinkNotice {
    enum class Kind {
        NoEcu,                          // the search ended without an ECU
        EcuFirmwareDamaged,             // port: the search found only the ECU's bootloader answering there
        PortNoAccess,                   // port: the chosen port, which the user has no rights to
        EcuNeedsNewerSoftware,          // version: the ECU's major firmware version
        FirmwareTooOld,                 // the ECU's firmware is older than this program supports
        AskUseSoftwareVersion,          // a question; version: the major version the firmware should have
        SwitchEngineOff,                // before the firmware updater starts
        ConfigRefusedWhileCalibrating,  // a configuration download asked for during automatic calibration
    };
    LinkNotice(Kind what, std::string portName = {}, int versionNumber = 0)
        : kind(what), port(std::move(portName)), version(versionNumber) {}

    Kind kind;
    std::string port;
    int version;
};

enum class DownloadOutcome {
    Loaded,               // the ECU holds every field of the loaded configuration
    FieldRefused,         // the ECU kept refusing one field; the download was given up
    LinkLost,             // the ECU fell silent (or the port changed) before it held the whole configuration
    CalibrationFinished,  // a finished automatic calibration had every section read again
    LanguageChanged,      // a language change had every section read again
    FactoryReset,         // a factory reset had every section read again
};

WordedMessage WordLinkNotice(const MessageTexts& messages, const LinkNotice& notice);
// The message that closes a configuration download; refusedWriteCode names the refused field.
WordedMessage WordDownloadEnd(const MessageTexts& messages, DownloadOutcome outcome,
                              std::uint8_t refusedWriteCode);
std::string WordLinkStatus(const StatusTexts& texts, const MessageTexts& messages, LinkStatus status,
                           const std::string& port);
// Empty while the versions are not to be shown.
std::string WordVersions(const StatusTexts& texts, const std::optional<EcuVersions>& versions);
// Minutes and seconds since the ECU answered first; empty while not connected.
std::string WordConnectionTime(std::optional<int> seconds);

// What a front end that cannot ask answers: No to every question.
constexpr MessageAnswer SilentAnswer(MessageButtons buttons) {
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

}  // namespace k42
