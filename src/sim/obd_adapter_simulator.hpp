#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "sim/simulated_device.hpp"
#include "sim/simulated_diagnostics.hpp"
#include "sim/simulated_vehicle.hpp"

namespace k42::sim {

struct ObdAdapterOptions {
    // The vehicle speaks CAN (ISO 15765-4, protocol 6) or, when false, ISO 9141-2 (protocol 3), whose
    // trouble-code replies come as 7-byte frames.
    bool can = true;
    // "ATDPN" names the protocol with the "A" of an automatic choice ("A6") or without it ("6").
    bool automaticMarker = true;
    // Without a vehicle (ignition off, adapter not plugged into a car) every vehicle request ends in
    // "UNABLE TO CONNECT".
    bool vehicleConnected = true;
    std::vector<std::uint16_t> storedCodes;
    std::vector<std::uint16_t> pendingCodes;
    // Every reply after its echo comes this late.
    int replyDelayMs = 0;
    // Every n-th reply ends without its prompt ">"; 0 = never.
    int missingPromptEvery = 0;
    // Every n-th reply is preceded by a line of noise; 0 = never.
    int garbageEvery = 0;
    // The adapter's own settings after "ATZ" or "ATD" (its maker's, or kept in its programmable parameters
    // from an earlier program): echo of the command, spaces between bytes, headers before each answer
    // (on CAN the identifier such as 7E8 and the frame's PCI byte; otherwise three header bytes and a
    // checksum after the data).
    bool echo = true;
    bool spaces = true;
    bool headers = false;
    // A clone that answers "OK" to ATE, ATS and ATH but keeps its settings.
    bool fixedFormat = false;
    // A second control unit (the gearbox's: 7E9 on CAN, source 18 otherwise) answers the supported-value,
    // coolant, engine-speed and trouble-code requests too, before the engine's unit, with an engine speed of
    // 0 and no codes.
    bool secondUnit = false;
    // An engine with two banks (a V engine): its unit also answers the short and long trims of bank 2
    // (PIDs 08 and 09), the same as bank 1's, since one mixture feeds both banks.
    bool twoBanks = false;
    // After this many commands the adapter answers nothing more, as if pulled out mid-command; 0 = never.
    int silentAfter = 0;
    unsigned seed = 1;
    SimulatedVehicle::Options vehicle;
    DiagnosticsOptions diagnostics;
};

// An ELM327 OBD-II adapter (v1.5) with a vehicle behind it, as a device on a simulated line: commands end
// with "\r"; the adapter echoes them (until "ATE0"), separates bytes by spaces (until "ATS0"), shows headers
// from "ATH1" on, ends lines with "\r" and every reply with the prompt ">"; "ATZ" and "ATD" bring back its
// own settings. "ATZ" answers "ELM327 v1.5"; the first vehicle request
// after a reset first says "SEARCHING..."; an unsupported value gives "NO DATA"; a command it does not know
// gives "?". Trouble codes: on CAN the count and the codes, as numbered lines ("0:", "1:" ...) when they do
// not fit one frame; on ISO 9141 frames of three codes. "04" clears both lists. The diagnostic requests:
// readiness (01 01), freeze frame 0 ("02 PID 00"), VIN ("09 02": one multi-frame answer on CAN, five
// numbered messages otherwise) and permanent codes ("0A", answered like "03").
//
// Thread: one thread at a time (callers hold the endpoint's lock).
class ObdAdapterSimulator final : public SimulatedDevice {
  public:
    explicit ObdAdapterSimulator(ObdAdapterOptions options);
    // The adapter plugged into a vehicle that another simulator (the ECU's) drives too; options.vehicle is
    // not used. The vehicle must outlive the adapter.
    ObdAdapterSimulator(ObdAdapterOptions options, SimulatedVehicle& vehicle);

    std::vector<std::uint8_t> Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) override;
    std::vector<std::uint8_t> Poll(std::uint64_t nowMs) override;
    std::string DumpJson() const override;

    SimulatedVehicle& vehicle() { return vehicle_; }
    // The adapter stops answering (pulled from the vehicle's socket) or answers again; from any thread.
    void SetUnplugged(bool unplugged) { unplugged_.store(unplugged); }
    const std::vector<std::uint16_t>& storedCodes() const { return options_.storedCodes; }
    // A trouble code sets now, with its freeze frame (obdsim's "code" command).
    void SetCode(std::uint16_t code) { diagnostics_.SetCode(code, vehicle_, options_.storedCodes); }
    const SimulatedDiagnostics& diagnostics() const { return diagnostics_; }
    // How many times the codes were cleared; read by tests while the OBD link's thread talks to the adapter.
    int clears() const { return clears_.load(); }

  private:
    struct HeldReply {
        std::uint64_t dueMs;
        std::string text;
    };

    // One control unit's answer: the engine's or the second unit's.
    struct UnitAnswer {
        bool engine = true;
        std::vector<std::uint8_t> data;
    };

    // The reply lines of one command (without echo and prompt).
    std::vector<std::string> Answer(const std::string& command);
    std::vector<std::string> AnswerAt(const std::string& command);
    std::vector<UnitAnswer> AnswerVehicle(const std::string& command);
    std::vector<std::uint8_t> AnswerMode01(std::uint8_t pid);
    std::vector<UnitAnswer> AnswerDiagnostics(std::uint8_t mode, const std::string& command);
    void Advance(std::uint64_t nowMs);
    std::vector<UnitAnswer> CodeAnswers(std::uint8_t response, const std::vector<std::uint16_t>& codes) const;
    std::vector<std::string> Lines(const UnitAnswer& answer) const;
    std::string Bytes(const std::vector<std::uint8_t>& bytes) const;
    void RestoreDefaults();
    std::string Noise();

    ObdAdapterOptions options_;
    SimulatedVehicle ownVehicle_;
    SimulatedVehicle& vehicle_;
    SimulatedDiagnostics diagnostics_;
    std::string pending_;
    std::deque<HeldReply> held_;
    bool echo_ = true;
    bool spaces_ = true;
    bool headers_ = false;
    bool searched_ = false;
    int replies_ = 0;
    int commands_ = 0;
    std::atomic<int> clears_{0};
    std::atomic<bool> unplugged_{false};
    std::mt19937 random_;
};

}  // namespace k42::sim
