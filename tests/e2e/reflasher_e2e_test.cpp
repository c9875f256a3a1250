// Reflasher end to end: a firmware file made by fwgenc from a random image is flashed by the real Reflasher
// program into ecusim's bootloader over a pseudo-terminal, and the image the bootloader programmed must be
// the source image byte for byte. The fitter's part is played on a virtual X display: Enter on the dialog
// (the start button is the default button) and Enter on the message box that ends the update.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "updater/updater_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using k42::test::ChildProcess;
using k42::test::EnvironmentWith;
using k42::test::MsLeft;
using k42::test::SteadyClock;

// Generous limits: the machine may be a loaded two-core box, and the whole image crosses a paced line.
constexpr auto kStartPatience = std::chrono::seconds(30);
constexpr auto kFlashPatience = std::chrono::seconds(240);
constexpr auto kExitPatience = std::chrono::seconds(30);
constexpr auto kDrivePeriod = std::chrono::milliseconds(500);
// An eighth of the ECU's flash: 257 records, enough for each case's record fault and for every way of
// meeting the ECU. The whole 32 KiB image is flashed in simulated time by the updater's tests, at every
// adapter latency; here, in real time, it took 13 to 40 s a flash (over half a minute through a 16-ms
// adapter), and each of its 2049 records was one more chance for a loaded machine to leave an answer outside
// its pause.
constexpr std::size_t kImageSize = 32 * 1024 / 8;

// Where a program is found on this machine's PATH; empty when it is not installed.
fs::path FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Runs a short helper program to its end and returns what it printed; nothing if it failed or hung.
std::optional<std::string> RunTool(const fs::path& program, const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& environment) {
    ChildProcess tool;
    ChildProcess::Setup setup;
    setup.environment = environment;
    setup.pipeOutput = true;
    if (!tool.Start(program, arguments, setup)) return std::nullopt;
    std::string printed = tool.ReadAll(kExitPatience);
    if (tool.WaitForExit(kExitPatience) != 0) return std::nullopt;
    return printed;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The number after "key": in a JSON text, or -1.
long JsonNumber(const std::string& json, const std::string& key) {
    const std::string marker = "\"" + key + "\":";
    const std::size_t at = json.find(marker);
    if (at == std::string::npos) return -1;
    return std::strtol(json.c_str() + at + marker.size(), nullptr, 10);
}

bool JsonTrue(const std::string& json, const std::string& key) {
    return json.find("\"" + key + "\":true") != std::string::npos;
}

// A private X display for the dialog, so that it can be driven as a fitter drives it; gone with the object.
class VirtualDisplay {
  public:
    bool Start(const fs::path& xvfb, const fs::path& log) {
        int numberPipe[2];
        if (pipe(numberPipe) != 0) return false;
        ChildProcess::Setup setup;
        setup.log = log;
        const bool started = server_.Start(xvfb,
                                           {"-displayfd", std::to_string(numberPipe[1]), "-nolisten", "tcp",
                                            "-noreset", "-screen", "0", "1024x768x24"},
                                           setup);
        close(numberPipe[1]);
        std::string number;
        const auto deadline = SteadyClock::now() + kStartPatience;
        while (started && number.find('\n') == std::string::npos) {
            pollfd fd{numberPipe[0], POLLIN, 0};
            if (poll(&fd, 1, MsLeft(deadline)) <= 0) break;
            char chunk[16];
            const ssize_t n = read(numberPipe[0], chunk, sizeof chunk);
            if (n <= 0) break;
            number.append(chunk, static_cast<std::size_t>(n));
        }
        close(numberPipe[0]);
        if (number.find('\n') == std::string::npos) return false;
        name_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    const std::string& Name() const { return name_; }

  private:
    ChildProcess server_;
    std::string name_;
};

struct FlashCase {
    const char* name;
    std::vector<std::string> ecusimArguments;
    bool startsInBootloader;
};

void PrintTo(const FlashCase& flash, std::ostream* out) {
    *out << flash.name;
}

class ReflasherEndToEnd : public testing::TestWithParam<FlashCase> {
  protected:
    void SetUp() override {
        build_ = k42::test::BuildDir();
        folder_ =
            fs::temp_directory_path() / ("k42-reflasher-" + std::to_string(getpid()) + "-" + GetParam().name);
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "Firmware");
    }

    void TearDown() override {
        if (HasFailure()) {
            for (const char* log : {"ecusim.log", "reflasher.log", "xvfb.log"})
                std::cerr << "--- " << log << ":\n" << ReadText(folder_ / log) << '\n';
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path Program(const char* relative) const { return build_ / relative; }

    fs::path build_;
    fs::path folder_;
};

TEST_P(ReflasherEndToEnd, FlashesTheFirmwareFile_BootloaderProgramsTheSourceImage) {
    const FlashCase& flash = GetParam();
    const fs::path xvfb = FindOnPath("Xvfb");
    const fs::path xdotool = FindOnPath("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "needs Xvfb and xdotool (scripts/setup.sh)";
    for (const char* program : {"bin/fwgenc", "bin/ecusim", "bin/Reflasher"}) {
        ASSERT_TRUE(fs::exists(Program(program))) << Program(program);
    }

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("image seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Bytes image(kImageSize);
    for (std::uint8_t& byte : image) byte = static_cast<std::uint8_t>(random());
    {
        std::ofstream out(folder_ / "image.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    ASSERT_TRUE(RunTool(Program("bin/fwgenc"),
                        {"--version", "V3.2B", (folder_ / "image.bin").string(),
                         (folder_ / "Firmware" / "update.fwg").string()},
                        EnvironmentWith({})));

    ChildProcess ecusim;
    ChildProcess::Setup ecusimSetup;
    ecusimSetup.pipeInput = true;
    ecusimSetup.pipeOutput = true;
    ecusimSetup.log = folder_ / "ecusim.log";
    std::vector<std::string> ecusimArguments = flash.ecusimArguments;
    for (const std::string& argument : {std::string("--dump"), (folder_ / "dump.json").string(),
                                        std::string("--image-out"), (folder_ / "programmed.bin").string()})
        ecusimArguments.push_back(argument);
    ASSERT_TRUE(ecusim.Start(Program("bin/ecusim"), ecusimArguments, ecusimSetup));
    const std::optional<std::string> port = ecusim.ReadLine(kStartPatience);
    ASSERT_TRUE(port) << "ecusim printed no terminal path";

    VirtualDisplay display;
    ASSERT_TRUE(display.Start(xvfb, folder_ / "xvfb.log")) << "Xvfb did not start";
    // The private display has no desktop session bus; without this the updater's toolkit would try to
    // launch one for it.
    const std::vector<std::string> onDisplay = EnvironmentWith(
        {{"DISPLAY", display.Name()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});

    // Started as the configurator starts it: the port, and the file's name below the Firmware folder.
    ChildProcess reflasher;
    ChildProcess::Setup reflasherSetup;
    reflasherSetup.environment = onDisplay;
    reflasherSetup.workingDirectory = folder_;
    reflasherSetup.log = folder_ / "reflasher.log";
    ASSERT_TRUE(reflasher.Start(Program("bin/Reflasher"), {*port, "update.fwg"}, reflasherSetup));

    // The fitter presses Enter on every window the updater shows, until it ends: on the dialog Enter is the
    // start button once it is enabled (and nothing before, nor during the update); on the message box at the
    // end it is OK, after which the updater closes. Enter on the dialog while the box is open goes nowhere.
    const auto deadline = SteadyClock::now() + kFlashPatience;
    std::optional<int> reflasherExit;
    while (!(reflasherExit = reflasher.WaitForExit(kDrivePeriod)) && SteadyClock::now() < deadline) {
        const std::optional<std::string> windows = RunTool(
            xdotool, {"search", "--onlyvisible", "--pid", std::to_string(reflasher.Pid())}, onDisplay);
        std::istringstream ids(windows.value_or(""));
        std::string id;
        while (ids >> id) RunTool(xdotool, {"windowfocus", id, "key", "Return"}, onDisplay);
    }
    ASSERT_TRUE(reflasherExit) << "the update did not end within " << kFlashPatience.count() << " s";
    EXPECT_EQ(*reflasherExit, 0);

    ASSERT_TRUE(ecusim.Send("quit\n"));
    ASSERT_EQ(ecusim.WaitForExit(kExitPatience), 0);
    const std::string dump = ReadText(folder_ / "dump.json");
    const std::size_t bootloaderAt = dump.find("\"bootloader\":");
    ASSERT_NE(bootloaderAt, std::string::npos) << dump.substr(0, 2000);
    const std::string ecu = dump.substr(0, bootloaderAt);
    const std::string bootloader = dump.substr(bootloaderAt);

    // An ECU already in its bootloader is never asked to enter it; a running one is asked by the updater.
    EXPECT_EQ(JsonNumber(ecu, "handOversToBootloader"), flash.startsInBootloader ? 0 : 1);
    // After the flash the line went back to the application the flash installed.
    EXPECT_EQ(JsonNumber(ecu, "major"), 3);
    EXPECT_EQ(JsonNumber(ecu, "minor"), 2);
    EXPECT_EQ(JsonNumber(ecu, "letter"), 'B');
    if (flash.startsInBootloader) {
        EXPECT_EQ(JsonNumber(bootloader, "enterBootFrames"), 0);
    }
    EXPECT_TRUE(JsonTrue(bootloader, "complete"));
    // The record fault of each case was met and the record sent again.
    EXPECT_EQ(JsonNumber(bootloader, "recordsRejected") + JsonNumber(bootloader, "recordsIgnored"), 1);

    const std::string programmed = ReadText(folder_ / "programmed.bin");
    ASSERT_EQ(programmed.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), programmed.begin(), [](std::uint8_t a, char b) {
        return a == static_cast<std::uint8_t>(b);
    })) << "the programmed image differs from the source image";
}

// The number of visible windows the program shows on the display.
int VisibleWindows(const fs::path& xdotool, pid_t pid, const std::vector<std::string>& onDisplay) {
    const std::optional<std::string> windows =
        RunTool(xdotool, {"search", "--onlyvisible", "--pid", std::to_string(pid)}, onDisplay);
    std::istringstream ids(windows.value_or(""));
    int count = 0;
    std::string id;
    while (ids >> id) ++count;
    return count;
}

// Every kind of file the updater must refuse, named on its command line as the configurator names one: the
// refusal box comes up, the ECU answers the probe meanwhile, and nothing of the erase sequence reaches it.
TEST(ReflasherRefusal, RefusesEveryFileThatCannotBeVerifiedFromTheCommandLineWithoutErasing) {
    const fs::path xvfb = FindOnPath("Xvfb");
    const fs::path xdotool = FindOnPath("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "needs Xvfb and xdotool (scripts/setup.sh)";
    const fs::path build = k42::test::BuildDir();
    const fs::path folder = fs::temp_directory_path() / ("k42-reflasher-refusal-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "Firmware");

    ChildProcess ecusim;
    ChildProcess::Setup ecusimSetup;
    ecusimSetup.pipeInput = true;
    ecusimSetup.pipeOutput = true;
    ecusimSetup.log = folder / "ecusim.log";
    ASSERT_TRUE(ecusim.Start(build / "bin/ecusim", {"--dump", (folder / "dump.json").string()}, ecusimSetup));
    const std::optional<std::string> port = ecusim.ReadLine(kStartPatience);
    ASSERT_TRUE(port) << "ecusim printed no terminal path";
    VirtualDisplay display;
    ASSERT_TRUE(display.Start(xvfb, folder / "xvfb.log")) << "Xvfb did not start";
    const std::vector<std::string> onDisplay = EnvironmentWith(
        {{"DISPLAY", display.Name()}, {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});

    long probes = 0;
    for (const k42::test::BadFirmwareFile& bad : k42::test::BadFirmwareFiles()) {
        const std::string name = std::string(bad.name) + ".fwg";
        std::ofstream(folder / "Firmware" / name, std::ios::binary) << bad.content;
        ChildProcess reflasher;
        ChildProcess::Setup setup;
        setup.environment = onDisplay;
        setup.workingDirectory = folder;
        setup.log = folder / "reflasher.log";
        ASSERT_TRUE(reflasher.Start(build / "bin/Reflasher", {*port, name}, setup)) << bad.name;
        const auto deadline = SteadyClock::now() + kStartPatience;
        while (VisibleWindows(xdotool, reflasher.Pid(), onDisplay) < 2 && SteadyClock::now() < deadline)
            usleep(100'000);
        EXPECT_GE(VisibleWindows(xdotool, reflasher.Pid(), onDisplay), 2) << bad.name << ": no refusal box";
        // The fitter presses Enter on everything the updater shows, until the ECU has answered another probe.
        const auto answered = SteadyClock::now() + kStartPatience;
        long now = probes;
        while (now <= probes && SteadyClock::now() < answered) {
            const std::optional<std::string> windows = RunTool(
                xdotool, {"search", "--onlyvisible", "--pid", std::to_string(reflasher.Pid())}, onDisplay);
            std::istringstream ids(windows.value_or(""));
            std::string id;
            while (ids >> id) RunTool(xdotool, {"windowfocus", id, "key", "Return"}, onDisplay);
            ASSERT_TRUE(ecusim.Send("dump\n"));
            usleep(300'000);
            now = JsonNumber(ReadText(folder / "dump.json"), "0x02");
        }
        EXPECT_GT(now, probes) << bad.name << ": the ECU was never probed";
        probes = now;
        const std::string dump = ReadText(folder / "dump.json");
        EXPECT_FALSE(JsonTrue(dump, "enterBootRequested")) << bad.name;
        EXPECT_EQ(dump.find("\"bootloader\":"), std::string::npos) << bad.name << ": the bootloader ran";
    }

    ASSERT_TRUE(ecusim.Send("quit\n"));
    EXPECT_EQ(ecusim.WaitForExit(kExitPatience), 0);
    const std::string dump = ReadText(folder / "dump.json");
    EXPECT_FALSE(JsonTrue(dump, "enterBootRequested"));
    EXPECT_EQ(dump.find("\"bootloader\":"), std::string::npos) << "nothing was ever erased";
    if (HasFailure()) {
        for (const char* log : {"ecusim.log", "reflasher.log"})
            std::cerr << "--- " << log << ":\n" << ReadText(folder / log) << '\n';
    }
    fs::remove_all(folder);
}

// One real-time flash per way of meeting the ECU, each with a record fault the updater must get over, and one
// through a slow USB adapter.
INSTANTIATE_TEST_SUITE_P(
    Ecusim, ReflasherEndToEnd,
    testing::Values(
        FlashCase{
            "EcuInItsBootloader", {"--bootloader", "--reject-record", "100", "--flashed-fw", "3.2B"}, true},
        FlashCase{
            "RunningEcuHandsOverToItsBootloader", {"--drop-record", "150", "--flashed-fw", "3.2B"}, false},
        // Every answer up to 16 ms late: an FTDI adapter whose driver ignores the low-latency request.
        FlashCase{"ThroughAUsbAdapterThatHoldsBytes16Ms",
                  {"--bootloader", "--latency", "16", "--reject-record", "200", "--flashed-fw", "3.2B"},
                  true}),
    [](const testing::TestParamInfo<FlashCase>& info) { return std::string(info.param.name); });

}  // namespace
