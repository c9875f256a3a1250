/*
 * Runs one session with the OBD adapter: it searches the ports, sets the adapter up, reads the
 * trouble codes, then serves the code dialog, polls live values for smart calibration, or does
 * both in turn. Set-up has to come before polling, because it fills the masks and the sensor
 * layout that decide which requests are sent, and the protocol flag that the vehicle check is
 * given. One ObdValues record, local to the session, collects the answers and is published to
 * ObdData as a whole. Control comes back through atomic flags there, which the loops test and
 * which also cut short a command's wait.
 */
#include "calib/obd_link.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "calib/fault_code_text.hpp"
#include "calib/trouble_codes.hpp"
#include "calib/vehicle_check_file.hpp"
#include "link/port_search.hpp"

namespace k42 {
namespace {

// Spent through the port's Pause, so a cancelled search does not have to wait the full four
// seconds.
constexpr int kAdapterStartPauseMs = 4000;
// Slept after each published cycle and also added to pollCycleMs; both uses have to stay equal for
// the stale limit to match the real pace.
constexpr int kPollPauseMs = 200;
constexpr int kCodesDialogPauseMs = 200;
constexpr int kClearCodesPauseMs = 200;

bool Bit(std::uint8_t value, int bit) {
    return (value >> bit) & 1;
}

// Sets a bit but never clears one, so the masks have to be zeroed before they are built up anew.
std::uint8_t WithBit(std::uint8_t value, int bit, bool set) {
    return set ? static_cast<std::uint8_t>(value | (1u << bit)) : value;
}

// An accepted reply starts 0x41 and the PID, with at least (or exactly) the given count.
bool Accepted(const ObdReply& reply, std::uint8_t pid, std::size_t count, bool exact) {
    // The length is tested first, so that a short reply is turned down before its bytes are looked
    // at.
    if (exact ? reply.count != count : reply.count < count) return false;
    return reply[0] == 0x41 && reply[1] == pid;
}

// Reads the oxygen-sensor positions of PID 13 or 1D into the masks.
void ReadSensorPositions(ObdPort& port, ObdValues& values, std::string_view command, std::uint8_t pid,
                         std::array<int, 4> bits) {
    // The entries of bits are the positions in the answer for slots 0 to 3. With PID 13's {0, 1,
    // 4, 5}, an answer byte of 0x13 marks both bank 1 sensors and the first of bank 2. A reply
    // that does not fit leaves the mask bits clear, and no oxygen sensor is polled then.
    port.Command(command);
    const ObdReply& reply = port.reply();
    if (reply.count != 3 || reply[0] != 0x41 || reply[1] != pid) return;
    const std::uint8_t x = reply[2];
    values.pidMaskA = WithBit(values.pidMaskA, 6, Bit(x, bits[0]));
    values.pidMaskA = WithBit(values.pidMaskA, 7, Bit(x, bits[1]));
    values.pidMaskB = WithBit(values.pidMaskB, 0, Bit(x, bits[2]));
    values.pidMaskB = WithBit(values.pidMaskB, 1, Bit(x, bits[3]));
}

// The layout's low nibble: narrow band when PID 14 is supported, else the wide-band kind PIDs 21..40 list.
std::uint8_t SensorKind(ObdPort& port, std::uint8_t c, std::uint8_t d, bool& any) {
    // A result of 0 is also the narrow-band kind, so any tells the caller whether a kind was found
    // at all. Byte C runs from PID 11 at bit 7 to 18 at bit 0, which puts PID 14 at bit 4; bit 0
    // of byte D says that "0120" may be asked.
    any = true;
    if (Bit(c, 4)) return 0;
    if (Bit(d, 0)) {
        port.Command("0120\r");
        const ObdReply& reply = port.reply();
        if (reply.count == 6 && reply[0] == 0x41 && reply[1] == 0x20) {
            // In the answer for PIDs 21 to 40, bit 4 of the first data byte is PID 24 (voltage)
            // and bit 4 of the third is PID 34 (current). Voltage wins when both are supported.
            if (Bit(reply[2], 4)) return 1;
            if (Bit(reply[4], 4)) return 2;
        }
    }
    any = false;
    return 0;
}

// PID 13 (byte C bit 5) is preferred to 1D (byte D bit 3). When no sensor kind is found the layout
// stays 0 and the positions are not asked for, so the sensor bits of the masks stay clear.
void ReadOxygenLayout(ObdPort& port, std::uint8_t c, std::uint8_t d, ObdValues& values) {
    values.o2Layout = 0;
    bool any = false;
    if (Bit(c, 5)) {
        const std::uint8_t kind = SensorKind(port, c, d, any);
        if (!any) return;
        values.o2Layout = static_cast<std::uint8_t>(0x10 | kind);
        ReadSensorPositions(port, values, "0113\r", 0x13, {0, 1, 4, 5});
    } else if (Bit(d, 3)) {
        const std::uint8_t kind = SensorKind(port, c, d, any);
        if (!any) return;
        values.o2Layout = static_cast<std::uint8_t>(0x20 | kind);
        ReadSensorPositions(port, values, "011D\r", 0x1D, {0, 1, 2, 3});
    }
}

// The oxygen-sensor request of a slot for the layout; empty when the layout names none.
std::string_view OxygenCommand(std::uint8_t layout, std::size_t slot) {
    static constexpr std::array<std::array<std::string_view, 3>, 2> kBank1 = {
        {{"0114\r", "0124\r", "0134\r"}, {"0115\r", "0125\r", "0135\r"}}};
    static constexpr std::array<std::array<std::string_view, 3>, 2> kBank2By13 = {
        {{"0118\r", "0128\r", "0138\r"}, {"0119\r", "0129\r", "0139\r"}}};
    static constexpr std::array<std::array<std::string_view, 3>, 2> kBank2By1D = {
        {{"0116\r", "0126\r", "0136\r"}, {"0117\r", "0127\r", "0137\r"}}};
    // The kind is a column of the tables, so anything above 2 has to be turned away before
    // indexing. Layout 0x21 with slot 2 picks kBank2By1D[0][1], "0126\r".
    const std::size_t kind = layout & 0x0F;
    if (kind > 2) return {};
    // Bank 1 has the same PIDs under both position schemes; the high nibble matters for bank 2
    // alone.
    if (slot < 2) return kBank1[slot][kind];
    if ((layout & 0xF0) == 0x10) return kBank2By13[slot - 2][kind];
    if ((layout & 0xF0) == 0x20) return kBank2By1D[slot - 2][kind];
    return {};
}

bool PollOxygenSensor(ObdPort& port, ObdValues& values, std::size_t slot) {
    const std::string_view command = OxygenCommand(values.o2Layout, slot);
    // Every form of the slot is zeroed before the request, so a missing or rejected answer leaves
    // no reading of an earlier cycle behind.
    values.o2Voltage[slot] = values.o2Trim[slot] = 0;
    values.o2Ratio[slot] = values.o2WideVoltage[slot] = values.o2WideCurrent[slot] = 0;
    if (command.empty()) return false;
    port.Command(command);
    const ObdReply& reply = port.reply();
    // The PID to expect is taken from the command's third and fourth characters, so it cannot
    // differ from the one asked: "0134\r" gives 3 * 16 + 4 = 0x34. Only digits and capital letters
    // are handled, as the tables have them.
    const auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    const auto pid = static_cast<std::uint8_t>(hex(command[2]) * 16 + hex(command[3]));
    const std::size_t kind = values.o2Layout & 0x0F;
    if (kind == 0) {
        if (!Accepted(reply, pid, 4, true)) return false;
        values.o2Voltage[slot] = reply[2];
        values.o2Trim[slot] = reply[3];
        return true;
    }
    // A wide-band answer has two 16-bit values, high byte first: the ratio, then a voltage or a
    // current according to the kind.
    if (!Accepted(reply, pid, 6, true)) return false;
    values.o2Ratio[slot] = static_cast<std::uint16_t>(reply[2] << 8 | reply[3]);
    const auto second = static_cast<std::uint16_t>(reply[4] << 8 | reply[5]);
    if (kind == 1)
        values.o2WideVoltage[slot] = second;
    else
        values.o2WideCurrent[slot] = second;
    return true;
}

// The result runs from -100 to 99 and so fits the signed byte. 0x90 gives 14400 / 128 = 112, a
// trim of 12 percent.
std::int8_t Trim(std::uint8_t a) {
    return static_cast<std::int8_t>(a * 100 / 128 - 100);
}

}  // namespace

// The remembered port comes first, so that the usual adapter is found without trying the others.
// It may appear again at its place in the list, as duplicates are kept. The ECU's port is left out
// in both places; listed names are turned into device names before that comparison.
std::vector<std::string> ObdSearchCandidates(const std::string& lastObdPort,
                                             const std::vector<std::string>& listedPorts,
                                             const std::string& ecuPort) {
    std::vector<std::string> candidates;
    if (!lastObdPort.empty() && lastObdPort != ecuPort) candidates.push_back(lastObdPort);
    for (const auto& listed : listedPorts) {
        const std::string name = SearchDeviceName(listed);
        if (ecuPort.empty() || name != ecuPort) candidates.push_back(name);
    }
    return candidates;
}

// On success the line is returned open and belongs to the caller, and foundName is set; otherwise
// foundName is left as it was. A null result means either no adapter or a cancelled search, which
// the caller has to tell apart by asking cancelled itself.
std::unique_ptr<SerialLine> FindObdAdapter(const std::vector<std::string>& candidates,
                                           SerialLineFactory& lines, Clock& clock, std::string& foundName,
                                           const std::function<bool()>& cancelled) {
    for (const auto& name : candidates) {
        if (cancelled && cancelled()) return nullptr;
        auto line = lines.CreateLine();
        if (!line->Open(name)) continue;
        ObdPort port(*line, clock);
        port.SetCancel(cancelled);
        if (port.ProbeAdapter()) {
            foundName = name;
            return line;
        }
        // Closed before the next candidate is tried, so a port without an adapter is not held
        // during the rest of the search.
        line->Close();
    }
    return nullptr;
}

// The highest bit of byte A is PID 01, so PID p of that byte is bit 8 - p. A byte A of 0xBE has
// bits 1 to 5 set: fuel status, coolant and both bank 1 trims are supported, but not PID 08, which
// is bit 0. The oxygen-sensor bits are left clear for ReadSensorPositions to fill, so this has to
// run before it.
void ApplySupportedPids(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t, ObdValues& values) {
    values.pidMaskA = 0;
    values.pidMaskB = 0;
    values.pidMaskA = WithBit(values.pidMaskA, 0, Bit(a, 5));  // PID 03 fuel status
    values.pidMaskA = WithBit(values.pidMaskA, 1, Bit(a, 3));  // PID 05 coolant
    values.pidMaskA = WithBit(values.pidMaskA, 4, Bit(a, 2));  // PID 06 short trim
    values.pidMaskA = WithBit(values.pidMaskA, 5, Bit(a, 1));  // PID 07 long trim
    values.pidMaskB = WithBit(values.pidMaskB, 2, Bit(a, 0));  // PID 08 bank 2 short trim
    values.pidMaskB = WithBit(values.pidMaskB, 3, Bit(b, 7));  // PID 09 bank 2 long trim
    values.pidMaskA = WithBit(values.pidMaskA, 2, Bit(b, 4));  // PID 0C engine speed
    values.pidMaskA = WithBit(values.pidMaskA, 3, Bit(c, 7));  // PID 11 throttle
}

bool IsCanProtocol(const std::vector<std::string>& lines) {
    if (lines.empty()) return false;
    // A leading "A" marks a protocol the adapter chose automatically. "A6" is reduced to "6" and
    // counts as CAN, "A3" does not, and nor does a number above 9 written as a letter.
    std::string_view number = lines.front();
    if (number.size() == 2 && number[0] == 'A') number.remove_prefix(1);
    return number.size() == 1 && number[0] >= '6' && number[0] <= '9';
}

// False means cancelled or no usable answer to "0100"; the caller asks the cancel predicate which
// it was. The protocol number is asked last, because the adapter may settle on a protocol only
// while it handles "0100".
bool InitialiseObd(ObdPort& port, ObdValues& values) {
    if (!port.Pause(kAdapterStartPauseMs)) return false;
    // Headers name the unit behind each answer, so that the engine control unit's is taken where several
    // answer. The reader copes whether or not the adapter obeys.
    port.Command("ATH1\r");
    values.pidMaskA = 0;
    values.pidMaskB = 0;
    port.Command("0100\r");
    const ObdReply& reply = port.reply();
    // The answer may start later in the reply, so 41 00 is looked for at each position that still
    // has four data bytes behind it. With a count of 6 only position 0 is tried.
    std::size_t i = 0;
    while (i + 5 < reply.count && !(reply[i] == 0x41 && reply[i + 1] == 0x00)) ++i;
    if (i + 5 >= reply.count) return false;
    // Copied out because reply refers to the port's own record, which the commands sent by
    // ReadOxygenLayout replace.
    const std::uint8_t a = reply[i + 2], b = reply[i + 3], c = reply[i + 4], d = reply[i + 5];
    ApplySupportedPids(a, b, c, d, values);
    ReadOxygenLayout(port, c, d, values);
    port.Command("ATDPN\r");
    values.canProtocol = IsCanProtocol(port.lines());
    return true;
}

void PollObdValues(ObdPort& port, ObdValues& values) {
    const std::uint64_t started = port.clock().TickMs();
    bool answered = false;
    // The take function runs whether or not the reply was accepted, so that a failed request sets
    // its value to 0 instead of keeping the old one. An unsupported value costs no request and is
    // not touched.
    auto pollIf = [&](bool supported, std::string_view command, std::uint8_t pid, std::size_t count,
                      bool exact, auto take) {
        if (!supported) return;
        port.Command(command);
        const ObdReply& reply = port.reply();
        const bool ok = Accepted(reply, pid, count, exact);
        take(ok, reply);
        answered = answered || ok;
    };
    auto poll = [&](int bit, std::string_view command, std::uint8_t pid, std::size_t count, bool exact,
                    auto take) { pollIf(Bit(values.pidMaskA, bit), command, pid, count, exact, take); };
    poll(0, "0103\r", 0x03, 3, false, [&](bool ok, const ObdReply& r) { values.fuelStatus = ok ? r[2] : 0; });
    poll(1, "0105\r", 0x05, 3, false, [&](bool ok, const ObdReply& r) {
        values.coolantTemp = static_cast<std::int16_t>(ok ? r[2] - 40 : 0);
    });
    poll(4, "0106\r", 0x06, 3, false,
         [&](bool ok, const ObdReply& r) { values.shortTrim = ok ? Trim(r[2]) : 0; });
    poll(5, "0107\r", 0x07, 3, false,
         [&](bool ok, const ObdReply& r) { values.longTrim = ok ? Trim(r[2]) : 0; });
    // Only a V engine's unit has a bank 2; an inline engine's costs no request.
    pollIf(Bit(values.pidMaskB, 2), "0108\r", 0x08, 3, false,
           [&](bool ok, const ObdReply& r) { values.shortTrim2 = ok ? Trim(r[2]) : 0; });
    pollIf(Bit(values.pidMaskB, 3), "0109\r", 0x09, 3, false,
           [&](bool ok, const ObdReply& r) { values.longTrim2 = ok ? Trim(r[2]) : 0; });
    // Two data bytes in quarter revolutions, and exactly four bytes in all: 0C 80 is 3200, so 800
    // rpm.
    poll(2, "010C\r", 0x0C, 4, true,
         [&](bool ok, const ObdReply& r) { values.engineRpm = ok ? (r[2] * 256 + r[3]) / 4 : 0; });
    poll(3, "0111\r", 0x11, 3, false, [&](bool ok, const ObdReply& r) { values.throttle = ok ? r[2] : 0; });
    // The poll stands on the left of the "or": the other way round, an earlier answer would skip
    // the request and the sensor would keep its last reading.
    if (Bit(values.pidMaskA, 6)) answered = PollOxygenSensor(port, values, 0) || answered;
    if (Bit(values.pidMaskA, 7)) answered = PollOxygenSensor(port, values, 1) || answered;
    if (Bit(values.pidMaskB, 0)) answered = PollOxygenSensor(port, values, 2) || answered;
    if (Bit(values.pidMaskB, 1)) answered = PollOxygenSensor(port, values, 3) || answered;
    // Without an accepted reply the old time stamp stays, and this is what lets Stale flag an
    // adapter that has gone silent.
    if (!answered) return;
    const std::uint64_t now = port.clock().TickMs();
    // A tick count of 0 is raised to 1, since 0 stands for never answered.
    values.lastReplyMs = std::max<std::uint64_t>(now, 1);
    // A cycle of 3000 ms is stored as 3200, so its values count as stale after 6400 ms.
    values.pollCycleMs = now - started + kPollPauseMs;
}

namespace {

// The trouble-code dialog until the fitter leaves it (or the program ends): a clear request sends "04" and
// reads the codes again. A list the vehicle did not answer is no list: it is never shown as "no codes", and
// a clearing the vehicle did not confirm is said so above the list read after it.
void RunFaultCodeDialog(ObdPort& port, ObdValues& values, bool codesRead, const ObdLinkSettings& settings,
                        ObdData& data, ObdLinkView& view) {
    const std::filesystem::path descriptionFile = settings.workingDirectory / "Ecod.dat";
    // Works on the current values and reads the description file anew at each call, so a list
    // built after a clearing shows the codes read last.
    const auto codesText = [&](bool read) {
        return read ? FaultCodeText(values, FaultCodeDescriptions::Read(descriptionFile))
                    : settings.codesNotReadText;
    };
    view.ShowFaultCodes(codesText(codesRead));
    // Reset before the first check is taken, which may last a while: a request made during that
    // check is kept and served by the loop below.
    data.checkRequested.store(false);
    if (settings.purpose == ObdLinkPurpose::TroubleCodes)
        view.ShowDiagnostics(TakeVehicleCheck(port, values.canProtocol, port.clock().Now()));
    while (!data.codesDialogClosed.load() && !data.linkEndRequested.load()) {
        if (data.checkRequested.load()) {
            const std::filesystem::path folder = settings.workingDirectory / kVehicleCheckFolder;
            VehicleCheck check = TakeVehicleCheck(port, values.canProtocol, port.clock().Now());
            // AddEcuPart is handed the check before it is saved and shown, so whatever it adds is
            // part of both.
            view.AddEcuPart(check, folder);
            const SavedVehicleCheck saved = SaveVehicleCheck(folder, check);
            view.CheckTaken(check, saved.path.string(), saved.error);
            // Reset only when the check is done, so further presses during it do not start a
            // second one.
            data.checkRequested.store(false);
        }
        if (data.clearCodesRequested.load()) {
            const bool cleared = ClearTroubleCodes(port);
            // Pause fails only when the dialog was left or the program is ending; the codes are
            // then not read again.
            if (!port.Pause(kClearCodesPauseMs)) break;
            const bool read = ReadTroubleCodes(port, values);
            data.Publish(values);
            const std::string list = codesText(read);
            view.UpdateFaultCodes(cleared ? list : settings.codesNotClearedText + "\r\n\r\n" + list);
            data.clearCodesRequested.store(false);
        }
        // This sleep is not cut short, so leaving the dialog is noticed after up to 200 ms.
        port.clock().Sleep(kCodesDialogPauseMs);
    }
}

}  // namespace

void RunObdLink(const ObdLinkSettings& settings, SerialLineFactory& lines, Clock& clock, ObdData& data,
                ObdLinkView& view) {
    // Each phase ends when the fitter leaves it: the search with its Cancel button, the code list and smart
    // calibration with their dialogs; the program's end ends them all. A command that waits for a silent
    // adapter then stops waiting at once, instead of sitting out its wait (a poll cycle of such waits lasts
    // minutes).
    const std::atomic<bool>* phaseLeft = &data.searchCancelRequested;
    // phaseLeft is captured by reference, so pointing it at another flag changes what the port's
    // waits obey without another SetCancel.
    const std::function<bool()> cancelled = [&data, &phaseLeft] {
        return data.linkEndRequested.load() || phaseLeft->load();
    };
    // Shared by the exits before the dialogs. The line is closed and the link marked as no longer
    // busy before the error is shown, so neither waits for the fitter to answer the message.
    const auto end = [&data, &view](SerialLine* line, std::optional<std::size_t> error) {
        view.CloseSearchWaitDialog();
        if (line) line->Close();
        data.obdBusy.store(false);
        if (error) view.ShowError(*error);
    };

    std::string found;
    std::unique_ptr<SerialLine> line = FindObdAdapter(settings.candidates, lines, clock, found, cancelled);
    // A search the fitter cancelled ends without a message; only a finished search reports a
    // missing adapter.
    if (!line) return end(nullptr, cancelled() ? std::nullopt : std::optional(kNoObdAdapter));
    view.RememberObdPort(RememberedPortName(found));

    ObdPort port(*line, clock);
    port.SetCancel(cancelled);
    ObdValues values;
    if (!InitialiseObd(port, values))
        return end(line.get(), cancelled() ? std::nullopt : std::optional(kNoObdAnswer));
    const bool codesRead = ReadTroubleCodes(port, values);
    // Checked before anything is published, since a cancelled read may have cut the code list
    // short.
    if (cancelled()) return end(line.get(), std::nullopt);
    data.Publish(values);
    view.CloseSearchWaitDialog();

    if (!codesRead) view.ShowErrorText(settings.codesNotReadText);
    const bool anyCodes = values.storedCount != 0 || values.pendingCount != 0;
    if (settings.purpose == ObdLinkPurpose::TroubleCodes || anyCodes) {
        if (settings.purpose == ObdLinkPurpose::SmartCalibration) view.ShowCodesNotice();
        // Cleared before phaseLeft points at it: a flag still set from an earlier dialog would
        // cancel every command of this one at once.
        data.codesDialogClosed.store(false);
        data.clearCodesRequested.store(false);
        phaseLeft = &data.codesDialogClosed;
        RunFaultCodeDialog(port, values, codesRead, settings, data, view);
    }
    if (settings.purpose == ObdLinkPurpose::TroubleCodes) {
        line->Close();
        data.obdBusy.store(false);
        return;
    }

    // The same order as for the dialog's flag: a stop left over from before would end the
    // calibration before its first poll.
    data.smartStopRequested.store(false);
    phaseLeft = &data.smartStopRequested;
    view.StartSmartCalibration();
    while (!data.smartStopRequested.load() && !data.linkEndRequested.load()) {
        PollObdValues(port, values);
        // A cycle cut short by the fitter's leaving has zeros for the values it did not ask for: the last
        // whole cycle stays the one shown.
        if (cancelled()) break;
        data.Publish(values);
        clock.Sleep(kPollPauseMs);
    }

    // The busy flag is cleared last, after the line is closed and the stop flag reset, so that a
    // link started once it is clear finds this one finished with both.
    line->Close();
    view.EndSmartCalibration();
    data.smartStopRequested.store(false);
    data.obdBusy.store(false);
}

}  // namespace k42
