#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/live_data.hpp"

namespace k42 {

enum class MessageIcon { Information, Exclamation, Error };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

enum class DownloadOutcome {
    Loaded,               // the ECU holds every field of the loaded configuration
    FieldRefused,         // the ECU kept refusing one field; the download was given up
    LinkLost,             // the ECU fell silent (or the port changed) before it held the whole configuration
    CalibrationFinished,  // a finished automatic calibration had every section read again
    LanguageChanged,      // a language change had every section read again
    FactoryReset,         // a factory reset had every section read again
};

// What the link asks of the world around it: the main window and its pages, or a headless front end.
// Every call has a do-nothing default so a front end implements only what it shows.
//
// Thread: all calls come on the UI thread, from inside the link's ticks. The blocking calls (ShowMessage,
// AskPassword, RunUpdater) run nested event loops, during which the ticks keep running.
class LinkView {
public:
    virtual ~LinkView() = default;

    // The status bar: link text, versions, connection time.
    virtual void ShowLinkStatus(const std::string&) {}
    virtual void ShowVersions(const std::string&) {}
    virtual void ShowConnectionTime(const std::string&) {}

    virtual MessageAnswer ShowMessage(const std::string& /*text*/, const std::string& /*caption*/, MessageIcon,
                                      MessageButtons buttons) {
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    // In place of the no-ECU warning, on the port where the search last found the ECU's bootloader: its
    // firmware must be written again.
    virtual void ShowFirmwareMissing(const std::string& /*port*/) {}
    virtual void CloseSearchWaitDialog() {}
    virtual void CloseLoadWaitDialog() {}

    // Asks the user for the ECU password (the lock is held meanwhile); all zero when cancelled.
    virtual std::array<std::uint8_t, 4> AskPassword() { return {}; }
    // Starts the firmware updater for the port (and a firmware file name, possibly empty) and waits for it.
    virtual void RunUpdater(const std::string& /*port*/, const std::string& /*firmwareFile*/) {}

    // The pages show the working values of a section that has just been taken from the ECU.
    virtual void ShowRecordA() {}
    virtual void ShowRecordD() {}
    virtual void RefreshReducerGrid() {}
    virtual void RefreshGasGrid() {}
    virtual void RefreshMapPiece(std::uint8_t /*readCode*/) {}
    virtual void RefreshMapGrid() {}
    // The level voltages were taken from the ECU after a sensor type change.
    virtual void ShowLevelVoltages() {}

    virtual void ShowLiveData(const LiveData&) {}
    virtual void UpdateLeds(std::uint8_t /*statusBits*/) {}

    // Controls that depend on what the ECU reports.
    virtual void ApplyMapTableState(bool /*mapTableEnabled*/, bool /*oldFirmware*/) {}
    virtual void ApplyRecordDFeatures(bool /*accelAndAsyncAvailable*/, bool /*fuelAssistAvailable*/) {}
    virtual void ApplyGasSensorState(bool /*present*/) {}
    virtual void ResetInjectorButtons() {}

    // Automatic calibration status: the language key of the status text and the progress 0 .. 10.
    virtual void ShowCalibrationStatus(const std::string& /*textKey*/, int /*progress*/) {}
    virtual void EnableCalibrationStart() {}

    virtual void ConfigDownloadEnded(DownloadOutcome, std::uint8_t /*refusedWriteCode*/) {}
};

}  // namespace k42
