#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calib/obd_command.hpp"
#include "calib/obd_data.hpp"
#include "calib/vehicle_check.hpp"
#include "link/clock.hpp"
#include "link/serial_line.hpp"

namespace k42 {

// The ports the adapter search tries, in order: the one the adapter last answered on, then the listed ones
// (under the names they open with). The ECU's port is left out while the ECU is connected on it.
std::vector<std::string> ObdSearchCandidates(const std::string& lastObdPort,
                                             const std::vector<std::string>& listedPorts,
                                             const std::string& ecuPort);

// Tries the candidates in order and returns the first opened line on which an adapter answered "ATZ";
// foundName is the name it was opened with. Nothing when no port has an adapter, or once cancelled answers
// true (asked before each port, and between the pauses of a probe).
std::unique_ptr<SerialLine> FindObdAdapter(const std::vector<std::string>& candidates,
                                           SerialLineFactory& lines, Clock& clock, std::string& foundName,
                                           const std::function<bool()>& cancelled = {});

// Initialisation after the adapter was found: the pause the adapter needs after its reset, headers on
// ("ATH1"), the supported values of "0100", the oxygen-sensor layout and "ATDPN". False when "0100" has no
// valid answer, or when the port's cancel predicate ended the pause or the wait.
bool InitialiseObd(ObdPort& port, ObdValues& values);

// Takes the four bytes A..D of the "0100" answer into the supported-value masks.
void ApplySupportedPids(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, ObdValues& values);

// Whether the "ATDPN" answer names a CAN protocol (6 .. 9), chosen automatically ("A6") or set by hand ("6").
bool IsCanProtocol(const std::vector<std::string>& lines);

// One poll cycle: each supported value in the fixed order; a value without a valid reply becomes 0. A cycle
// in which any request got a valid reply marks the values fresh and measures the adapter's pace.
void PollObdValues(ObdPort& port, ObdValues& values);

// What the adapter link needs done on the UI thread.
//
// Thread: called on the adapter thread; an implementation hands each call to the UI thread (waiting for it
// where the thread needs it done) and never touches a widget from the adapter thread.
class ObdLinkView {
  public:
    virtual ~ObdLinkView() = default;
    virtual void CloseSearchWaitDialog() = 0;
    // Rewrites Dev.dat with both lines, the ECU's port as the configurator holds it and this one.
    virtual void RememberObdPort(const std::string& deviceName) = 0;
    // An error message box: the text of this MessageTexts entry, with the error caption. The view takes the
    // text in the language of the moment; the adapter thread never reads the text tables, which a language
    // change rewrites on the UI thread.
    virtual void ShowError(std::size_t messageEntry) = 0;
    // An error message box with this text, one of the link's own copies (ObdLinkSettings), and the error
    // caption.
    virtual void ShowErrorText(const std::string& text) = 0;
    // The notice that trouble codes were read, then the fault-code dialog with this list.
    virtual void ShowCodesNotice() = 0;
    virtual void ShowFaultCodes(const std::string& text) = 0;
    virtual void UpdateFaultCodes(const std::string& text) = 0;
    // The trouble codes alone: the diagnostics read after the code list (VIN, readiness, freeze frames,
    // permanent codes), for the window's other tabs.
    virtual void ShowDiagnostics(const VehicleCheck& diagnostics) = 0;
    // Adds the ECU's firmware and its configuration, saved into the checks folder, when the ECU is
    // connected; waits until done.
    virtual void AddEcuPart(VehicleCheck& check, const std::filesystem::path& folder) = 0;
    // A check was taken and kept in savedPath, or not written (error).
    virtual void CheckTaken(const VehicleCheck& check, const std::string& savedPath,
                            const std::string& error) = 0;
    // Resets and shows the smart-calibration dialog and starts its stage machine; returns when it runs.
    virtual void StartSmartCalibration() = 0;
    // Stops the stage machine and refreshes the parameter page and the MAP grid.
    virtual void EndSmartCalibration() = 0;
};

// What the link is started for: smart calibration (trouble codes first when there are any), or the trouble
// codes alone, which sends nothing to the ECU.
enum class ObdLinkPurpose { SmartCalibration, TroubleCodes };

// MessageTexts entries of the adapter link's errors (shown with entry kObdErrorCaption).
inline constexpr std::size_t kObdErrorCaption = 21;
inline constexpr std::size_t kNoObdAdapter = 31;
inline constexpr std::size_t kNoObdAnswer = 32;

struct ObdLinkSettings {
    std::vector<std::string> candidates;     // ObdSearchCandidates
    std::filesystem::path workingDirectory;  // for Ecod.dat
    ObdLinkPurpose purpose = ObdLinkPurpose::SmartCalibration;
    // Told the fitter where the vehicle did not answer a trouble-code request, or did not confirm clearing:
    // the link's own copies, taken on the UI thread when it starts.
    std::string codesNotReadText;
    std::string codesNotClearedText;
};

// The body of the adapter thread: search, initialisation, trouble codes with their dialog, then polling for
// smart calibration until its dialog is left; for the trouble codes alone, the code list (shown even when
// empty) until it is left. The fitter's leaving a phase (cancelling the search, closing a dialog) also ends
// the adapter command that is waiting then, so a silent adapter never holds the link. obdBusy is cleared when
// it ends.
//
// Thread: the adapter thread; it shares only ObdData (whole snapshots and atomic flags) with the UI thread.
void RunObdLink(const ObdLinkSettings& settings, SerialLineFactory& lines, Clock& clock, ObdData& data,
                ObdLinkView& view);

}  // namespace k42
