// ecusim: a simulated gas-injection ECU (and its bootloader) served on a pseudo-terminal, for end-to-end
// tests and the demo.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_host.hpp"
#include "ecusim_options.hpp"
#include "pty_endpoint.hpp"
#include "replace_file.hpp"
#include "serving_loop.hpp"
#include "sim/obd_adapter_simulator.hpp"
#include "sim/simulated_vehicle.hpp"
#include "tools/last_resort.hpp"

namespace {

using k42::ecusim::DeviceHost;
using k42::ecusim::EcusimOptions;
using k42::simhost::PtyEndpoint;
using k42::simhost::ServedTerminal;
using k42::simhost::ServingLoop;

// A file that cannot be written is only reported; the simulator goes on serving.
void ReplaceFile(const std::string& path, std::string_view content) {
    if (!k42::simhost::ReplaceFile(path, content)) std::cerr << "ecusim: cannot write " << path << '\n';
}

// Writes the dump where it was asked for: a file, or one line on standard output.
void WriteDump(const std::string& json, const std::optional<std::string>& path) {
    if (!path) {
        std::cout << json << '\n' << std::flush;
        return;
    }
    ReplaceFile(*path, json + '\n');
}

// The bootloader the application hands over to; it is made when it starts, so it announces itself at once.
DeviceHost::BootloaderFactory MakeBootloaderFactory(const EcusimOptions& options) {
    k42::sim::BootloaderSimulatorOptions bootloader;
    bootloader.startInBootloader = true;
    // Once flashed, the application that restarts in the same device reports the ECU's version.
    bootloader.fwMajor = options.ecu.fwMajor;
    bootloader.fwMinor = options.ecu.fwMinor;
    bootloader.fwLetter = static_cast<std::uint8_t>(options.ecu.fwLetter);
    bootloader.recordFaults = options.recordFaults;
    // A real bootloader programs and checks the flash before it answers a record, and erases for a while.
    bootloader.programMs = 4;
    bootloader.eraseMs = 300;
    // The settings are captured by value, so the factory does not depend on the caller's options.
    // Each call makes a new bootloader from the same copy, and a second hand-over meets the full
    // set of record faults again.
    return [bootloader] { return std::make_unique<k42::sim::BootloaderSimulator>(bootloader); };
}

// The OBD-II adapter served beside the ECU, and the vehicle both of them see.
struct ObdSide {
    // The members are built in the order of their declaration: the vehicle comes first because the
    // adapter is given it, and the terminal's two callbacks use the adapter. They hold this
    // object's address, so it must stay where it was made; Server keeps it behind a unique_ptr.
    ObdSide(const k42::obdsim::ObdsimOptions& options, PtyEndpoint& pty)
        : vehicle(options.adapter.vehicle),
          adapter(options.adapter, vehicle),
          terminal{pty, [this](auto bytes, auto nowMs) { return adapter.Receive(bytes, nowMs); },
                   [this](auto nowMs) { return adapter.Poll(nowMs); }} {
        terminal.writer.SetAdapterLatency(options.adapterLatency);
    }
    k42::sim::SimulatedVehicle vehicle;
    k42::sim::ObdAdapterSimulator adapter;
    ServedTerminal terminal;
};

// Joins the ECU's host, its terminal, an optional adapter and an optional vehicle to one serving
// loop. The constructor does all the wiring; Run then serves until the loop ends and writes the
// last dump. The options are held by reference and the callbacks hold this object's address, so
// the options must outlive the server and the server must not be moved.
class Server {
  public:
    Server(const EcusimOptions& options, PtyEndpoint& pty, PtyEndpoint* obdPty)
        : options_(options),
          host_(
              options.ecu, MakeBootloaderFactory(options),
              options.startInBootloader ? DeviceHost::StartIn::Bootloader : DeviceHost::StartIn::Application),
          terminal_{pty, [this](auto bytes, auto nowMs) { return host_.Receive(bytes, nowMs); },
                    [this](auto nowMs) { return host_.Poll(nowMs); }} {
        terminal_.writer.SetAdapterLatency(options.adapterLatency);
        // Without --flashed-fw the host keeps the version from its own copy of the ECU's options,
        // which is the one --fw set.
        if (options.flashedMajor)
            host_.SetFlashedVersion(*options.flashedMajor, options.flashedMinor, options.flashedLetter);
        if (options.obd && obdPty) {
            // Works on a copy, as the parsed options are const. Once any vehicle option was given,
            // all three settings below replace those of the adapter's vehicle, also the ones left
            // at their defaults; its other settings stay.
            k42::obdsim::ObdsimOptions obd = *options.obd;
            if (options.vehicle) {
                // The ECU's vehicle settings go to the vehicle it shares with the adapter.
                obd.adapter.vehicle.gasRegions = options.vehicle->gasRegions;
                obd.adapter.vehicle.sweepProfile = options.vehicle->sweepProfile;
                obd.adapter.vehicle.petrolMixtureError = options.vehicle->petrolMixtureError;
            }
            obd_ = std::make_unique<ObdSide>(obd, *obdPty);
            vehicle_ = &obd_->vehicle;
        } else if (options.vehicle) {
            ownVehicle_ = std::make_unique<k42::sim::SimulatedVehicle>(*options.vehicle);
            vehicle_ = ownVehicle_.get();
        }
        // The ECU and the adapter must see the same vehicle object, so that a drive command or a
        // change of mixture reaches both. Its owner is obd_ or ownVehicle_; vehicle_ only points
        // to it.
        if (vehicle_) host_.Ecu().AttachVehicle(*vehicle_);
        if (options.liveLogPath) {
            liveLog_.open(*options.liveLogPath, std::ios::binary | std::ios::trunc);
            host_.Ecu().SetLiveReplyObserver([this](std::span<const std::uint8_t> live) {
                static constexpr char kDigits[] = "0123456789abcdef";
                std::string line;
                // Two digits a byte, the high half first: 0x3f gives 0x3f >> 4 = 3 and 0x3f & 15 =
                // 15, so "3f". The flush after each line lets a reader follow the file while the
                // simulator runs.
                for (std::uint8_t byte : live) (line += kDigits[byte >> 4]) += kDigits[byte & 15];
                liveLog_ << line << '\n' << std::flush;
            });
        }
    }

    int Run() {
        std::vector<ServedTerminal*> terminals{&terminal_};
        if (obd_) terminals.push_back(&obd_->terminal);
        const int code =
            loop_.Run("ecusim", terminals, [this](const std::string& line) { return RunCommand(line); });
        // The last dump is written whatever code the loop ended with.
        Dump();
        return code;
    }

  private:
    std::uint64_t NowMs() const { return loop_.NowMs(); }

    // The ECU's state; with an adapter beside it, the adapter's state as its member "obdAdapter".
    void Dump() const {
        std::string json = host_.DumpJson();
        // Inserts before the closing brace, the last character: {"a":1} becomes
        // {"a":1,"obdAdapter":...}. A dump that does not end in a brace is left as it is.
        if (obd_ && !json.empty() && json.back() == '}')
            json.insert(json.size() - 1, ",\"obdAdapter\":" + obd_->adapter.DumpJson());
        WriteDump(json, options_.dumpPath);
        if (options_.imageOutPath) {
            // Empty when no bootloader has run; the file is then written with no content. The
            // local vector keeps the bytes alive while the view points at them.
            const std::vector<std::uint8_t> image = host_.ProgrammedImage();
            ReplaceFile(*options_.imageOutPath,
                        std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
        }
    }

    // False when the line asks the simulator to stop.
    bool RunCommand(const std::string& line) {
        if (line == "dump") {
            Dump();
        } else if (line == "quit") {
            return false;
        } else if (line == "fuel") {
            host_.Ecu().SwitchFuel(NowMs());
        } else if (line.rfind("silence ", 0) == 0) {
            char* end = nullptr;
            const double seconds = std::strtod(line.c_str() + 8, &end);
            // The number starts after the eight characters of "silence ". The limit of one day
            // also refuses "inf", and the negated comparison refuses "nan"; neither could be
            // converted to whole milliseconds below. A bad value is reported, and the simulator
            // keeps running.
            if (end == line.c_str() + 8 || *end != '\0' || !(seconds >= 0) || seconds > 86400) {
                std::cerr << "ecusim: silence wants seconds (0 .. 86400): " << line << '\n';
                return true;
            }
            host_.Ecu().SetSilentUntil(NowMs() + static_cast<std::uint64_t>(seconds * 1000));
        } else if (vehicle_ && RunVehicleCommand(line)) {
        } else {
            // Vehicle commands with a value out of range end up here too, as do all of them when
            // there is no vehicle.
            std::cerr << "ecusim: unknown command: " << line
                      << " (dump, silence SECONDS, fuel, quit; with a vehicle: drive RPM US, drive profile, "
                         "gas-lean "
                         "PERCENT)\n";
        }
        return true;
    }

    // "drive RPM US", "drive profile", "gas-lean PERCENT"; false when the line is none of them.
    bool RunVehicleCommand(const std::string& line) {
        int rpm = 0, timeUs = 0;
        double percent = 0;
        char rest = 0;
        if (line == "drive profile") {
            // Zero for both stands for the drive profile. The hold form below accepts only values
            // above zero, so "drive 0 0" cannot ask for it.
            vehicle_->SetDrive(0, 0);
        } else if (std::sscanf(line.c_str(), "drive %d %d %c", &rpm, &timeUs, &rest) == 2 && rpm > 0 &&
                   rpm <= 10000 && timeUs > 0 && timeUs <= 30000) {
            vehicle_->SetDrive(rpm, timeUs);
        } else if (std::sscanf(line.c_str(), "gas-lean %lf %c", &percent, &rest) == 1 && percent >= -50 &&
                   percent <= 50) {
            vehicle_->SetGasLean(percent);
        } else {
            return false;
        }
        return true;
    }

    const EcusimOptions& options_;
    ServingLoop loop_;
    DeviceHost host_;
    ServedTerminal terminal_;
    std::unique_ptr<ObdSide> obd_;
    std::unique_ptr<k42::sim::SimulatedVehicle> ownVehicle_;  // --vehicle without an adapter
    k42::sim::SimulatedVehicle* vehicle_ = nullptr;           // the ECU's vehicle, its own or the adapter's
    std::ofstream liveLog_;
};

// Returns 0 after printing the help, 2 for bad arguments, 1 when a terminal or a symlink cannot be
// made, and otherwise the serving loop's own code.
int RunEcusim(int argc, char** argv) {
    const k42::ecusim::ParsedArguments parsed =
        k42::ecusim::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.helpWanted) {
        std::cout << k42::ecusim::UsageText();
        return 0;
    }
    if (!parsed.options) {
        std::cerr << "ecusim: " << parsed.error << '\n' << k42::ecusim::UsageText();
        return 2;
    }

    ServingLoop::TakeStopSignals();

    std::string error;
    const std::unique_ptr<PtyEndpoint> pty = PtyEndpoint::Open(error);
    if (!pty) {
        std::cerr << "ecusim: " << error << '\n';
        return 1;
    }
    std::unique_ptr<k42::simhost::TerminalLink> link;
    if (parsed.options->linkPath) {
        link = k42::simhost::TerminalLink::Create(*parsed.options->linkPath, pty->SlavePath(), error);
        if (!link) {
            std::cerr << "ecusim: " << error << '\n';
            return 1;
        }
    }
    // The adapter's terminal, named on the second line.
    std::unique_ptr<PtyEndpoint> obdPty;
    std::unique_ptr<k42::simhost::TerminalLink> obdLink;
    if (parsed.options->obd) {
        obdPty = PtyEndpoint::Open(error);
        if (!obdPty) {
            std::cerr << "ecusim: " << error << '\n';
            return 1;
        }
        if (parsed.options->obd->linkPath) {
            obdLink = k42::simhost::TerminalLink::Create(*parsed.options->obd->linkPath, obdPty->SlavePath(),
                                                         error);
            if (!obdLink) {
                std::cerr << "ecusim: " << error << '\n';
                return 1;
            }
        }
    }
    // Printed only after the terminals and symlinks exist, so a script that waits for these lines
    // can open either name at once. The flush is needed because output to a pipe is buffered and
    // Run does not return until the end.
    std::cout << pty->SlavePath() << '\n';
    if (obdPty) std::cout << obdPty->SlavePath() << '\n';
    std::cout << std::flush;

    // Declared last so that it is destroyed first, while the terminals it refers to are still
    // there. Without --obd the third argument is null.
    Server server(*parsed.options, *pty, obdPty.get());
    return server.Run();
}

}  // namespace

int main(int argc, char** argv) {
    return k42::tools::RunWithLastResort("ecusim", [&] { return RunEcusim(argc, argv); });
}
