// ecusim: a simulated gas-injection ECU (and its bootloader) served on a pseudo-terminal, for end-to-end
// tests and the demo.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
#include "paced_writer.hpp"
#include "pty_endpoint.hpp"
#include "sim/obd_adapter_simulator.hpp"
#include "sim/simulated_vehicle.hpp"
#include "tools/last_resort.hpp"

namespace {

using k42::ecusim::DeviceHost;
using k42::ecusim::EcusimOptions;
using k42::ecusim::PacedWriter;
using k42::ecusim::PtyEndpoint;
using SteadyClock = std::chrono::steady_clock;

volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
}

// The device's own timers (reply delay, split pieces, calibration) need a look now and then while the line
// is idle.
constexpr std::chrono::milliseconds kIdlePoll{5};
constexpr std::size_t kReadChunk = 256;

// Replaces the file whole, so that readers never see half of it. The temporary file beside it is created
// new and exclusively under a name nobody can predict, so a symlink planted in the folder is never written
// through; the rename then replaces the name itself, never what a symlink there points to.
void ReplaceFile(const std::string& path, std::string_view content) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        std::cerr << "ecusim: cannot write " << path << '\n';
        return;
    }
    bool written = true;
    for (std::size_t done = 0; done < content.size() && written;) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    written = close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << "ecusim: cannot write " << path << '\n';
        unlink(temporary.c_str());
    }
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
    return [bootloader] { return std::make_unique<k42::sim::BootloaderSimulator>(bootloader); };
}

// The OBD-II adapter served beside the ECU, and the vehicle both of them see.
struct ObdSide {
    ObdSide(const k42::obdsim::ObdsimOptions& options, PtyEndpoint& terminal)
        : pty(terminal), vehicle(options.adapter.vehicle), adapter(options.adapter, vehicle) {}
    PtyEndpoint& pty;
    k42::sim::SimulatedVehicle vehicle;
    k42::sim::ObdAdapterSimulator adapter;
    PacedWriter writer;
};

class Server {
  public:
    Server(const EcusimOptions& options, PtyEndpoint& pty, PtyEndpoint* obdPty)
        : options_(options),
          pty_(pty),
          host_(
              options.ecu, MakeBootloaderFactory(options),
              options.startInBootloader ? DeviceHost::StartIn::Bootloader : DeviceHost::StartIn::Application),
          start_(SteadyClock::now()) {
        if (options.flashedMajor)
            host_.SetFlashedVersion(*options.flashedMajor, options.flashedMinor, options.flashedLetter);
        if (options.obd && obdPty) {
            obd_ = std::make_unique<ObdSide>(*options.obd, *obdPty);
            host_.Ecu().AttachVehicle(obd_->vehicle);
        }
        if (options.liveLogPath) {
            liveLog_.open(*options.liveLogPath, std::ios::binary | std::ios::trunc);
            host_.Ecu().SetLiveReplyObserver([this](std::span<const std::uint8_t> live) {
                static constexpr char kDigits[] = "0123456789abcdef";
                std::string line;
                for (std::uint8_t byte : live) (line += kDigits[byte >> 4]) += kDigits[byte & 15];
                liveLog_ << line << '\n' << std::flush;
            });
        }
    }

    int Run() {
        sigset_t unblocked;
        sigprocmask(SIG_SETMASK, nullptr, &unblocked);
        sigdelset(&unblocked, SIGTERM);
        sigdelset(&unblocked, SIGINT);
        while (!stopRequested && !quit_) {
            const auto now = SteadyClock::now();
            std::chrono::nanoseconds wait = writer_.NextDueIn(now).value_or(kIdlePoll);
            if (obd_) wait = std::min(wait, obd_->writer.NextDueIn(now).value_or(kIdlePoll));
            const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                                   static_cast<long>(wait.count() % 1'000'000'000)};
            pollfd fds[3] = {{pty_.MasterFd(), POLLIN, 0},
                             {stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0},
                             {obd_ ? obd_->pty.MasterFd() : -1, POLLIN, 0}};
            const int ready = ppoll(fds, 3, &timeout, &unblocked);
            if (ready < 0 && errno != EINTR) {
                std::perror("ecusim: ppoll");
                return 1;
            }
            if (ready > 0 && (fds[0].revents & POLLIN)) ReadTerminal();
            if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP))) ReadCommands();
            if (ready > 0 && (fds[2].revents & POLLIN)) ReadObdTerminal();
            writer_.Enqueue(host_.Poll(NowMs()));
            writer_.WriteDue(pty_.MasterFd(), SteadyClock::now());
            if (obd_) {
                obd_->writer.Enqueue(obd_->adapter.Poll(NowMs()));
                obd_->writer.WriteDue(obd_->pty.MasterFd(), SteadyClock::now());
            }
        }
        Dump();
        return 0;
    }

  private:
    std::uint64_t NowMs() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start_).count());
    }

    // The ECU's state; with an adapter beside it, the adapter's state as its member "obdAdapter".
    void Dump() const {
        std::string json = host_.DumpJson();
        if (obd_ && !json.empty() && json.back() == '}')
            json.insert(json.size() - 1, ",\"obdAdapter\":" + obd_->adapter.DumpJson());
        WriteDump(json, options_.dumpPath);
        if (options_.imageOutPath) {
            const std::vector<std::uint8_t> image = host_.ProgrammedImage();
            ReplaceFile(*options_.imageOutPath,
                        std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
        }
    }

    void ReadTerminal() {
        std::uint8_t buffer[kReadChunk];
        const ssize_t count = read(pty_.MasterFd(), buffer, sizeof buffer);
        if (count <= 0) return;
        writer_.Enqueue(host_.Receive(std::span(buffer, static_cast<std::size_t>(count)), NowMs()));
    }

    void ReadObdTerminal() {
        std::uint8_t buffer[kReadChunk];
        const ssize_t count = read(obd_->pty.MasterFd(), buffer, sizeof buffer);
        if (count <= 0) return;
        obd_->writer.Enqueue(obd_->adapter.Receive(std::span(buffer, static_cast<std::size_t>(count)), NowMs()));
    }

    void ReadCommands() {
        char buffer[kReadChunk];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            // Without a controlling input the simulator keeps serving until it is signalled.
            if (count == 0 || errno != EINTR) stdinOpen_ = false;
            return;
        }
        pendingInput_.append(buffer, static_cast<std::size_t>(count));
        std::size_t end = 0;
        while ((end = pendingInput_.find('\n')) != std::string::npos) {
            const std::string line = pendingInput_.substr(0, end);
            pendingInput_.erase(0, end + 1);
            RunCommand(line);
        }
    }

    void RunCommand(const std::string& rawLine) {
        std::string line = rawLine;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) return;
        if (line == "dump") {
            Dump();
        } else if (line == "quit") {
            quit_ = true;
        } else if (line == "fuel") {
            host_.Ecu().SwitchFuel(NowMs());
        } else if (line.rfind("silence ", 0) == 0) {
            char* end = nullptr;
            const double seconds = std::strtod(line.c_str() + 8, &end);
            if (end == line.c_str() + 8 || *end != '\0' || !(seconds >= 0) || seconds > 86400) {
                std::cerr << "ecusim: silence wants seconds (0 .. 86400): " << line << '\n';
                return;
            }
            host_.Ecu().SetSilentUntil(NowMs() + static_cast<std::uint64_t>(seconds * 1000));
        } else if (obd_ && RunVehicleCommand(line)) {
        } else {
            std::cerr << "ecusim: unknown command: " << line
                      << " (dump, silence SECONDS, fuel, quit; with --obd: drive RPM US, drive profile, gas-lean "
                         "PERCENT)\n";
        }
    }

    // "drive RPM US", "drive profile", "gas-lean PERCENT"; false when the line is none of them.
    bool RunVehicleCommand(const std::string& line) {
        int rpm = 0, timeUs = 0;
        double percent = 0;
        char rest = 0;
        if (line == "drive profile") {
            obd_->vehicle.SetDrive(0, 0);
        } else if (std::sscanf(line.c_str(), "drive %d %d %c", &rpm, &timeUs, &rest) == 2 && rpm > 0 &&
                   rpm <= 10000 && timeUs > 0 && timeUs <= 30000) {
            obd_->vehicle.SetDrive(rpm, timeUs);
        } else if (std::sscanf(line.c_str(), "gas-lean %lf %c", &percent, &rest) == 1 && percent >= -50 &&
                   percent <= 50) {
            obd_->vehicle.SetGasLean(percent);
        } else {
            return false;
        }
        return true;
    }

    const EcusimOptions& options_;
    PtyEndpoint& pty_;
    DeviceHost host_;
    std::unique_ptr<ObdSide> obd_;
    PacedWriter writer_;
    const SteadyClock::time_point start_;
    bool stdinOpen_ = true;
    bool quit_ = false;
    std::string pendingInput_;
    std::ofstream liveLog_;
};

}  // namespace

namespace {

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

    // Stop signals are taken only inside the wait, so a stop is never lost between a check and the wait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    struct sigaction onStop {};
    onStop.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &onStop, nullptr);
    sigaction(SIGINT, &onStop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string error;
    const std::unique_ptr<PtyEndpoint> pty = PtyEndpoint::Open(error);
    if (!pty) {
        std::cerr << "ecusim: " << error << '\n';
        return 1;
    }
    std::unique_ptr<k42::ecusim::TerminalLink> link;
    if (parsed.options->linkPath) {
        link = k42::ecusim::TerminalLink::Create(*parsed.options->linkPath, pty->SlavePath(), error);
        if (!link) {
            std::cerr << "ecusim: " << error << '\n';
            return 1;
        }
    }
    // The adapter's terminal, named on the second line.
    std::unique_ptr<PtyEndpoint> obdPty;
    std::unique_ptr<k42::ecusim::TerminalLink> obdLink;
    if (parsed.options->obd) {
        obdPty = PtyEndpoint::Open(error);
        if (!obdPty) {
            std::cerr << "ecusim: " << error << '\n';
            return 1;
        }
        if (parsed.options->obd->linkPath) {
            obdLink = k42::ecusim::TerminalLink::Create(*parsed.options->obd->linkPath, obdPty->SlavePath(), error);
            if (!obdLink) {
                std::cerr << "ecusim: " << error << '\n';
                return 1;
            }
        }
    }
    std::cout << pty->SlavePath() << '\n';
    if (obdPty) std::cout << obdPty->SlavePath() << '\n';
    std::cout << std::flush;

    Server server(*parsed.options, *pty, obdPty.get());
    return server.Run();
}

}  // namespace

int main(int argc, char** argv) {
    return k42::tools::RunWithLastResort("ecusim", [&] { return RunEcusim(argc, argv); });
}
