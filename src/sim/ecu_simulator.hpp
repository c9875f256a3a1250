#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "sim/ecu_options.hpp"
#include "sim/ecu_sections.hpp"
#include "sim/pc_frame_parser.hpp"
#include "sim/json_writer.hpp"
#include "sim/simulated_device.hpp"
#include "sim/simulated_vehicle.hpp"

namespace k42::sim {

// A write or command as the ECU received it: the code and the bytes after it.
struct ReceivedCommand {
    std::uint8_t code = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const ReceivedCommand&) const = default;
};

// Reply 0x40: the calibration stage (1 .. 6 while it runs, 0 when finished), the result and the grade.
struct CalibrationStatus {
    std::uint8_t stage = 0;
    std::uint8_t result = 0;
    std::uint8_t grade = 0;
    bool operator==(const CalibrationStatus&) const = default;
};

enum class FuelMode { Petrol, Gas };

// The gas-injection ECU as the configurator meets it on the serial line: it answers the probe, the handshake,
// every section read and the live data; applies every field write and acknowledges it; carries out the
// commands (factory reset, fuel switch, automatic calibration, injector test, unlock, password, clock); and
// stays silent to everything but the handshake while it is locked. Its faults (noise, split or late replies,
// refused writes, short record D, silence) come from EcuOptions and the silence calls.
//
// Replies are produced as whole pieces with the time at which they leave the ECU; the line that carries them
// (SimulatedSerialLine in-process, ecusim on a pseudo-terminal) paces them byte by byte.
//
// Thread: one thread at a time (the line's device lock); the state accessors must not race with it.
class EcuSimulator final : public SimulatedDevice {
  public:
    explicit EcuSimulator(EcuOptions options = {});

    std::vector<std::uint8_t> Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) override;
    std::vector<std::uint8_t> Poll(std::uint64_t nowMs) override;
    std::string DumpJson() const override;

    // The engine this ECU runs on: its speed and petrol injection time go into the live data, and the gas
    // this ECU's settings give sets the vehicle's mixture error on gas (the vehicle must outlive the ECU).
    // The dump then holds the vehicle and, per MAP cell, how far the gas given is from the gas needed.
    void AttachVehicle(SimulatedVehicle& vehicle) { vehicle_ = &vehicle; }

    // Until the given time the ECU takes in bytes but acts on nothing and answers nothing, as with a cable
    // that has come loose. Frames received meanwhile are dropped (not applied, not counted).
    void SetSilentUntil(std::uint64_t untilMs);
    // The same, from the last time the ECU saw (Receive or Poll).
    void SilenceFor(std::uint64_t durationMs);
    // Petrol to gas or back, as the fuel switch command does (a fitter's switch on the car's own button).
    void SwitchFuel(std::uint64_t nowMs);
    // Called with the payload of every live-data reply the ECU sends, as it sends it.
    void SetLiveReplyObserver(std::function<void(std::span<const std::uint8_t>)> observer) {
        liveObserver_ = std::move(observer);
    }

    const EcuOptions& Options() const { return options_; }
    const EcuSections& Sections() const { return sections_; }
    // The payload the ECU sends for a read request code (record D cut to its length), or empty for a code
    // that reads no section.
    std::vector<std::uint8_t> SectionBytes(std::uint8_t readCode) const;
    std::optional<EcuPassword> Password() const { return password_; }
    bool Locked() const { return locked_; }
    // The clock bytes of the last 0xF9 command: year - 2000, month, day, hour, minute.
    std::optional<std::array<std::uint8_t, 5>> ClockBytes() const { return clock_; }
    FuelMode Fuel() const { return onGas_ ? FuelMode::Gas : FuelMode::Petrol; }
    std::uint8_t InjectorOffMask() const { return injectorOffMask_; }
    // The status reply 0x40 would carry at the last time the ECU saw.
    CalibrationStatus Calibration() const { return CalibrationAt(nowMs_); }
    // Every write and command (codes 0x80 and up, the search probe aside) received, in order, whatever the
    // ECU did with it.
    const std::vector<ReceivedCommand>& Received() const { return received_; }
    // How many frames with this code were received (outside silence).
    int RequestCount(std::uint8_t code) const;
    // Request 0xFA asked the application to hand over to the bootloader; the application stays silent since.
    bool EnterBootRequested() const { return enterBootRequested_; }

  private:
    enum class CalibrationPhase { Idle, Running };

    struct OutputPiece {
        std::uint64_t dueMs;
        std::vector<std::uint8_t> bytes;
    };

    void Handle(const std::vector<std::uint8_t>& payload, std::uint64_t nowMs);
    bool AnswersWhileLocked(std::uint8_t code) const;
    void HandleRequest(std::uint8_t code, std::uint64_t nowMs);
    void HandleWrite(std::uint8_t code, std::span<const std::uint8_t> data, std::uint64_t nowMs);
    // Returns whether the command was understood and so is acknowledged.
    bool HandleCommand(std::uint8_t code, std::span<const std::uint8_t> data, std::uint64_t nowMs);
    void Reply(std::uint8_t code, std::span<const std::uint8_t> payload, std::uint64_t nowMs);
    std::vector<std::uint8_t> TakeDue(std::uint64_t nowMs);
    CalibrationStatus CalibrationAt(std::uint64_t nowMs) const;
    bool GasInjecting(std::uint64_t nowMs) const;
    bool Silent(std::uint64_t nowMs) const { return nowMs < silentUntilMs_; }
    void DriveVehicle(std::uint64_t nowMs);
    void WriteVehicleJson(JsonWriter& json) const;

    EcuOptions options_;
    EcuSections sections_;
    PcFrameParser parser_;
    std::mt19937 random_;
    std::deque<OutputPiece> output_;

    std::optional<EcuPassword> password_;
    bool locked_ = false;
    std::optional<std::array<std::uint8_t, 5>> clock_;
    bool onGas_ = false;
    std::function<void(std::span<const std::uint8_t>)> liveObserver_;
    std::uint64_t gasSelectedAtMs_ = 0;
    std::uint8_t injectorOffMask_ = 0;
    CalibrationPhase calibrationPhase_ = CalibrationPhase::Idle;
    std::uint64_t calibrationStartMs_ = 0;
    bool enterBootRequested_ = false;

    std::optional<std::uint64_t> startMs_;
    std::uint64_t nowMs_ = 0;
    std::uint64_t silentUntilMs_ = 0;

    SimulatedVehicle* vehicle_ = nullptr;
    std::vector<ReceivedCommand> received_;
    std::map<std::uint8_t, int> requestCounts_;
};

}  // namespace k42::sim
