/*
 * Turns what the link reports into the words to show, taken from the texts the caller passes in.
 * The functions keep no state and show nothing themselves: a notice or a finished download gives a
 * WordedMessage for a box, and the status, versions and connection time give plain strings.
 */
#include "files/link_words.hpp"

#include <cstdio>

#include "model/field_names.hpp"

namespace k42 {

// The port and version of the notice are used only by the kinds whose text needs them. Where no
// icon or buttons are given, the defaults of WordedMessage apply: Information and Ok.
WordedMessage WordLinkNotice(const MessageTexts& messages, const LinkNotice& notice) {
    const std::string& warning = messages[message::kWarningCaption];
    switch (notice.kind) {
        case LinkNotice::Kind::NoEcu:
            return {messages[message::kNoEcu], warning, MessageIcon::Exclamation};
        case LinkNotice::Kind::EcuFirmwareDamaged:
            return {messages[message::kEcuFirmwareDamaged], warning, MessageIcon::Exclamation};
        case LinkNotice::Kind::PortNoAccess:
            return {FormatText(messages[message::kPortNoAccess], notice.port), warning,
                    MessageIcon::Exclamation};
        case LinkNotice::Kind::EcuNeedsNewerSoftware:
            return {FormatNumber(messages[message::kEcuNeedsNewerSoftware], notice.version),
                    messages[message::kVersionMismatchCaption]};
        case LinkNotice::Kind::FirmwareTooOld:
            return {messages[message::kFirmwareTooOld], messages[message::kVersionMismatchCaption]};
        // The one kind that asks, hence YesNo. The text that is the message itself for
        // FirmwareTooOld serves as the caption here.
        case LinkNotice::Kind::AskUseSoftwareVersion:
            return {FormatNumber(messages[message::kUseSoftwareVersion], notice.version),
                    messages[message::kFirmwareTooOld], MessageIcon::Information, MessageButtons::YesNo};
        case LinkNotice::Kind::SwitchEngineOff:
            return {messages[message::kSwitchEngineOff], messages[message::kSoftwareUpgradeCaption]};
        case LinkNotice::Kind::ConfigRefusedWhileCalibrating:
            return {messages[message::kConfigRefusedWhileCalibrating], warning, MessageIcon::Exclamation};
    }
    // The switch has no default, so a compiler can warn when a new kind is not handled; such a
    // kind would end here with empty texts.
    return {};
}

WordedMessage WordDownloadEnd(const MessageTexts& messages, DownloadOutcome outcome,
                              std::uint8_t refusedWriteCode) {
    // Every outcome but Loaded is shown as a warning, with the same caption and icon.
    const auto warn = [&messages](const std::string& text) {
        return WordedMessage{text, messages[message::kWarningCaption], MessageIcon::Exclamation};
    };
    switch (outcome) {
        case DownloadOutcome::Loaded:
            return {messages[message::kConfigLoaded], messages[message::kConfigLoadedCaption]};
        case DownloadOutcome::FieldRefused:
            // The only outcome that reads refusedWriteCode; for the others its value does not
            // matter.
            return warn(
                FormatText(messages[message::kConfigFieldRefused], WriteCommandName(refusedWriteCode)));
        case DownloadOutcome::LinkLost:
            return warn(messages[message::kConfigLinkLost]);
        case DownloadOutcome::CalibrationFinished:
            return warn(messages[message::kConfigCalibrationReread]);
        case DownloadOutcome::LanguageChanged:
            return warn(messages[message::kConfigLanguageReread]);
        case DownloadOutcome::FactoryReset:
            return warn(messages[message::kConfigFactoryReset]);
    }
    return {};
}

std::string WordLinkStatus(const StatusTexts& texts, const MessageTexts& messages, LinkStatus status,
                           const std::string& port) {
    switch (status) {
        case LinkStatus::NotConnected:
        // A search that found no ECU reads the same in the status bar as no connection.
        case LinkStatus::NoEcuFound:
            return texts.notConnected;
        case LinkStatus::Connecting:
            return texts.connecting;
        case LinkStatus::Connected:
            return texts.connected;
        case LinkStatus::PortNoAccess:
            return FormatText(messages[message::kPortNoAccess], port);
        case LinkStatus::UpdaterRunning:
            return "   The firmware updater is running";
    }
    return {};
}

std::string WordVersions(const StatusTexts& texts, const std::optional<EcuVersions>& versions) {
    if (!versions) return {};
    const FirmwareVersion& fw = versions->firmware;
    const HardwareVersion& hw = versions->hardware;
    char text[160];
    // Firmware 3, 1 and 'A' with hardware 2 and 0 give "v3.1A" and "v2.0", each after its label.
    // The labels are passed as arguments, so a percent sign in them is printed as it stands, and
    // snprintf cuts a text too long for the buffer.
    std::snprintf(text, sizeof text, "%sv%d.%d%c   %sv%d.%d", texts.firmwareVersionLabel.c_str(), fw.major,
                  fw.minor, fw.letter, texts.hardwareVersionLabel.c_str(), hw.major, hw.minor);
    return text;
}

std::string WordConnectionTime(std::optional<int> seconds) {
    if (!seconds) return {};
    char text[32];
    // The minutes do not roll over into hours: 125 seconds give "Time:02:05" and 3725 give
    // "Time:62:05". Zero seconds still give a text, unlike no value.
    std::snprintf(text, sizeof text, "Time:%02d:%02d", *seconds / 60, *seconds % 60);
    return text;
}

}  // namespace k42
