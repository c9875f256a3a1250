// K42 itself on a virtual display, connected to ecusim over a pseudo-terminal: it finds the simulated ECU
// through Dev.dat, reads every section, polls live data, and after the ECU has been silent it reads
// everything again by itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "files/config_file.hpp"
#include "files/live_recording.hpp"
#include "model/live_display.hpp"
#include "sim/ecu_simulator.hpp"
#include "support/e2e_programs.hpp"
#include "support/simulated_ecu_rig.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

using namespace std::chrono_literals;

class K42OnEcusim : public testing::Test {
  protected:
    ~K42OnEcusim() override {
        if (k42.state() != QProcess::NotRunning) {
            k42.kill();
            k42.waitForFinished(5000);
        }
        ecusim.Stop();
    }

    // The simulated ECU's state, asked for on its standard input.
    QJsonObject EcuState() { return ecusim.State(); }
    int Requests(const QJsonObject& state, const char* code) {
        return state["requests"].toObject()[code].toInt();
    }

    int ClockCommands(const QJsonObject& state) {
        int count = 0;
        for (const auto& entry : state["writes"].toArray())
            if (entry.toObject()["code"].toInt() == 0xF9) ++count;
        return count;
    }
    QString XdoTool(const QStringList& arguments) { return display.XdoTool(arguments); }
    // Clicks at a point of K42's main window, in the window's own coordinates.
    void ClickInMainWindow(int x, int y) {
        const QString window = display.Window({"--pid", QString::number(k42.processId())});
        XdoTool({"mousemove", "--window", window, QString::number(x), QString::number(y), "click", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Types into the focused widget of the window that matches the search, then presses the keys.
    void KeysTo(const QStringList& search, const QStringList& keys) {
        const QString window = display.Window(search);
        XdoTool(QStringList{"windowfocus", window, "key"} + keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::vector<int> Bytes(const QJsonObject& state, const char* section) {
        std::vector<int> bytes;
        for (const auto& v : state["sections"].toObject()[section].toArray()) bytes.push_back(v.toInt());
        return bytes;
    }
    // How many visible windows match the search.
    int VisibleWindows(const QStringList& search) {
        return int(
            XdoTool(QStringList{"search", "--onlyvisible"} + search).split('\n', Qt::SkipEmptyParts).size());
    }
    // Presses a key in every visible window that matches the search.
    void PressKey(const QStringList& search, const QString& key) {
        for (const QString& id :
             XdoTool(QStringList{"search", "--onlyvisible"} + search).split('\n', Qt::SkipEmptyParts))
            XdoTool({"windowfocus", id, "key", key});
    }

    // Starts a virtual display, ecusim on a pseudo-terminal, and K42 in a working directory whose Dev.dat
    // names that terminal; returns once K42 polls live data.
    void StartConnected(const QStringList& ecusimOptions = {}, bool waitForLiveData = true) {
        ASSERT_TRUE(display.Start(QStringLiteral("1280x800x24")))
            << "no virtual display (Xvfb: scripts/setup.sh)";
        const std::string link = (folder / "ecu.pty").string();
        ASSERT_TRUE(ecusim.Start(link, ecusimOptions));
        std::ofstream(folder / "Dev.dat") << link << "\r\n";

        k42.setProcessEnvironment(display.environment());
        k42.setWorkingDirectory(QString::fromStdString(folder.string()));
        k42.start(QString::fromStdString((BuildDir() / "bin/K42").string()), {});
        ASSERT_TRUE(k42.waitForStarted(10'000));
        if (!waitForLiveData) return;
        ASSERT_TRUE(WaitFor([&] { return Requests(EcuState(), "0x10") >= 3; }, 60s))
            << "K42 never polled live data";
    }

    TempFolder folder{"k42-e2e"};
    VirtualDisplay display;
    SimulatorProcess ecusim{"ecusim"};
    QProcess k42;
};

TEST_F(K42OnEcusim, FindsTheEcuReadsEverythingPollsLiveDataAndRecoversFromSilence) {
    StartConnected();
    if (HasFatalFailure()) return;

    QJsonObject state = EcuState();
    for (const char* code : {"0x02", "0x03", "0x07", "0x11", "0x12", "0x13", "0x14", "0x20", "0x21", "0x2D"})
        EXPECT_GE(Requests(state, code), 1) << code;
    EXPECT_FALSE(state["clock"].isNull()) << "the clock is set after the port opens";
    EXPECT_EQ(k42.state(), QProcess::Running);

    // Lost after 5 s of silence; once the ECU answers again every section is read again and live data follow,
    // without a new handshake. A silent ECU hears nothing, so a new read of record A means it answers again.
    const int recordReads = Requests(state, "0x11");
    ecusim.Send("silence 6");
    ASSERT_TRUE(WaitFor(
        [&] {
            state = EcuState();
            return Requests(state, "0x11") > recordReads;
        },
        60s))
        << "the sections were not read again after the silence";
    const int identities = Requests(state, "0x02");
    const int liveRequests = Requests(state, "0x10");
    ASSERT_TRUE(WaitFor(
        [&] {
            state = EcuState();
            return Requests(state, "0x10") >= liveRequests + 3;
        },
        30s));
    EXPECT_EQ(Requests(state, "0x02"), identities);
    EXPECT_EQ(k42.state(), QProcess::Running);
}

}  // namespace
}  // namespace k42::test

namespace k42::test {
namespace {

TEST_F(K42OnEcusim, UpgradeCommandRunsReflasherWaitsAndReconnects) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
    StartConnected();
    if (HasFatalFailure()) return;
    const int opens = ClockCommands(EcuState());
    const int probes = Requests(EcuState(), "0x02");

    PressKey({"--pid", QString::number(k42.processId())}, QStringLiteral("alt+c"));
    QString updater;
    ASSERT_TRUE(WaitFor(
        [&] {
            updater = XdoTool({"search", "--onlyvisible", "--class", "Reflasher"}).trimmed();
            return !updater.isEmpty();
        },
        30s))
        << "the upgrade command did not start Reflasher";
    // While the updater runs, K42 leaves the port alone: the updater has it once its probe reaches the ECU.
    // Esc closes the updater.
    ASSERT_TRUE(WaitFor([&] { return Requests(EcuState(), "0x02") > probes; }, 30s))
        << "the updater did not probe the ECU";
    PressKey({"--class", "Reflasher"}, QStringLiteral("Escape"));

    ASSERT_TRUE(WaitFor([&] { return ClockCommands(EcuState()) == opens + 1; }, 30s))
        << "K42 did not open the port again after the updater ended";
    const int live = Requests(EcuState(), "0x10");
    EXPECT_TRUE(WaitFor([&] { return Requests(EcuState(), "0x10") >= live + 3; }, 30s));
}

// The fitter updates the firmware from K42: the upgrade command starts the updater on K42's port, the file
// is chosen in the updater's file dialog and flashed for real, and once the updater has ended K42 connects to
// the application the flash installed.
TEST_F(K42OnEcusim, UpgradeFlashesTheChosenFileAndK42ConnectsToTheNewFirmware) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
    std::string image(4 * 1024, '\0');
    std::mt19937 random(std::random_device{}());
    for (char& byte : image) byte = static_cast<char>(random());
    std::ofstream(folder / "image.bin", std::ios::binary) << image;
    std::filesystem::create_directories(folder / "Firmware");
    QProcess fwgenc;
    fwgenc.start(QString::fromStdString((BuildDir() / "bin/fwgenc").string()),
                 {"--version", "V3.2B", QString::fromStdString((folder / "image.bin").string()),
                  QString::fromStdString((folder / "Firmware/update.fwg").string())});
    ASSERT_TRUE(fwgenc.waitForFinished(30'000) && fwgenc.exitCode() == 0)
        << fwgenc.readAllStandardError().toStdString();

    StartConnected({"--flashed-fw", "3.2B", "--image-out",
                    QString::fromStdString((folder / "programmed.bin").string())});
    if (HasFatalFailure()) return;
    EXPECT_EQ(EcuState()["firmware"].toObject()["minor"].toInt(), 1);
    const int probes = Requests(EcuState(), "0x02");

    PressKey({"--pid", QString::number(k42.processId())}, QStringLiteral("alt+c"));
    ASSERT_TRUE(WaitFor(
        [&] {
            return !XdoTool({"search", "--onlyvisible", "--class", "Reflasher"}).trimmed().isEmpty();
        },
        30s))
        << "the upgrade command did not start Reflasher";
    // Once the ECU has answered the updater's probe, its file button takes a file. The answer is handled on
    // the updater's window thread, which shows nothing outside the window, so a second is left for it after
    // the probe has reached the ECU. From the version field, two tabs reach the button; the file dialog opens
    // in the Firmware folder.
    ASSERT_TRUE(WaitFor([&] { return Requests(EcuState(), "0x02") > probes; }, 30s))
        << "the updater did not probe the ECU";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    KeysTo({"--class", "Reflasher"}, {"Tab", "Tab", "space"});
    ASSERT_TRUE(WaitFor(
        [&] {
            return VisibleWindows({"--class", "Reflasher"}) >= 2;
        },
        20s))
        << "the file dialog did not open";
    // The file dialog has the focus; its name field takes the file's name.
    XdoTool({"key", "u", "p", "d", "a", "t", "e", "period", "f", "w", "g", "Return"});
    ASSERT_TRUE(WaitFor(
        [&] {
            return VisibleWindows({"--class", "Reflasher"}) == 1;
        },
        20s))
        << "the file dialog did not close";
    // Back on a field of the dialog, Return is its default button: start.
    KeysTo({"--class", "Reflasher"}, {"shift+Tab", "Return"});

    // The updater ends with its success message; Return closes it and the updater with it.
    ASSERT_TRUE(WaitFor(
        [&] {
            PressKey({"--class", "Reflasher"}, QStringLiteral("Return"));
            return XdoTool({"search", "--onlyvisible", "--class", "Reflasher"}).trimmed().isEmpty();
        },
        180s))
        << "the updater did not end";

    QJsonObject state;
    ASSERT_TRUE(WaitFor(
        [&] {
            state = EcuState();
            return state["firmware"].toObject()["minor"].toInt() == 2 && Requests(state, "0x10") >= 3;
        },
        60s))
        << "K42 did not poll the flashed application: "
        << QJsonDocument(state).toJson(QJsonDocument::Compact).left(600).toStdString();
    EXPECT_GE(Requests(state, "0x02"), 1) << "K42 identified the new firmware";
    std::ifstream programmed(folder / "programmed.bin", std::ios::binary);
    const std::string flashed((std::istreambuf_iterator<char>(programmed)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(flashed == image) << "the programmed image differs from the file's image";
    EXPECT_EQ(k42.state(), QProcess::Running);
}

}  // namespace
}  // namespace k42::test

namespace k42::test {
namespace {

// Positions in the main window of the fixed layout (screenshots in docs/): tab headers, the MAP grid's first
// cell, a cell of the reducer table, the calibration page's start button.
constexpr int kMapTab[2] = {119, 57};
constexpr int kTemperatureTab[2] = {190, 57};
constexpr int kCalibrationTab[2] = {262, 57};
constexpr int kMapFirstCell[2] = {99, 155};
constexpr int kReducerPercentColumn5[2] = {351, 182};
constexpr int kCalibrationStart[2] = {168, 179};

TEST_F(K42OnEcusim, PageEditsReachTheEcuAndACalibrationRunsToItsEnd) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
    StartConnected({"--calib-stage-ms", "200"});
    if (HasFatalFailure()) return;
    const QJsonObject before = EcuState();
    const std::vector<int> map = Bytes(before, "map");
    const std::vector<int> reducer = Bytes(before, "reducerTable");
    ASSERT_EQ(map.size(), 180u);

    // A 2 x 2 block of the MAP table raised by 10, the first speed break point set to 600 rpm.
    ClickInMainWindow(kMapTab[0], kMapTab[1]);
    ClickInMainWindow(kMapFirstCell[0], kMapFirstCell[1]);
    KeysTo({"--pid", QString::number(k42.processId())}, {"shift+Right", "shift+Down", "Return"});
    KeysTo({"--name", "输入数值"}, {"ctrl+a", "1", "0", "Return"});
    KeysTo({"--pid", QString::number(k42.processId())}, {"Escape"});
    KeysTo({"--name", "MAP表修改"}, {"ctrl+a", "6", "0", "0", "Return"});
    ClickInMainWindow(kTemperatureTab[0], kTemperatureTab[1]);
    ClickInMainWindow(kReducerPercentColumn5[0], kReducerPercentColumn5[1]);
    KeysTo({"--pid", QString::number(k42.processId())}, {"Up"});

    QJsonObject after;
    const bool written = WaitFor(
        [&] {
            after = EcuState();
            const auto m = Bytes(after, "map");
            const auto r = Bytes(after, "reducerTable");
            return m.size() == 180 && r.size() == 17 && m[36] == map[36] + 10 && m[37] == map[37] + 10 &&
                   m[48] == map[48] + 10 && m[49] == map[49] + 10 && m[0] == 6 && r[12] == reducer[12] + 1;
        },
        20s);
    EXPECT_TRUE(written) << "the ECU does not hold the edits";
    const auto m = Bytes(after, "map");
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (i == 0 || i == 36 || i == 37 || i == 48 || i == 49) continue;
        EXPECT_EQ(m[i], map[i]) << "map byte " << i << " changed";
    }

    ClickInMainWindow(kCalibrationTab[0], kCalibrationTab[1]);
    ClickInMainWindow(kCalibrationStart[0], kCalibrationStart[1]);
    const int recordReads = Requests(EcuState(), "0x11");
    EXPECT_TRUE(WaitFor(
        [&] {
            const QJsonObject state = EcuState();
            const QJsonObject calibration = state["calibration"].toObject();
            return calibration["result"].toInt() == 1 && Requests(state, "0x40") >= 6 &&
                   Requests(state, "0x11") > recordReads;
        },
        30s))
        << "the calibration did not run to its end and the sections were not read again";
}

// A MAP block copied as text and pasted elsewhere reaches the ECU; Ctrl+Z sends the old cells back. Then a
// file loaded through File > Open leaves a backup of what the ECU held before it.
TEST_F(K42OnEcusim, PastedBlockIsUndoneInTheEcuAndALoadedFileLeavesABackupOfTheEcu) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
    StartConnected({"--split"});
    if (HasFatalFailure()) return;
    const QJsonObject before = EcuState();
    const std::vector<int> map = Bytes(before, "map");
    ASSERT_EQ(map.size(), 180u);
    const QStringList main = {"--pid", QString::number(k42.processId())};

    ClickInMainWindow(kMapTab[0], kMapTab[1]);
    ClickInMainWindow(kMapFirstCell[0], kMapFirstCell[1]);
    KeysTo(main, {"shift+Right", "shift+Down", "ctrl+c", "Down", "Down", "Down", "Down", "ctrl+v"});
    // Rows 1 and 2 of columns 1 and 2 now also stand in rows 6 and 7 of columns 2 and 3 (the current cell
    // went down from row 2, column 2).
    const auto pastedHeld = [&] {
        const auto m = Bytes(EcuState(), "map");
        return m.size() == 180 && m[53] == map[36] && m[54] == map[37] && m[65] == map[48] &&
               m[66] == map[49];
    };
    ASSERT_TRUE(WaitFor(pastedHeld, 20s)) << "the ECU does not hold the pasted block";
    KeysTo(main, {"ctrl+z"});
    EXPECT_TRUE(WaitFor([&] { return Bytes(EcuState(), "map") == map; }, 20s))
        << "after the undo the ECU does not hold the table it started with";

    // The file: what the ECU holds with another change-over temperature.
    std::vector<std::uint8_t> file = {3, 1, 'A', 0x0D, 0, 0x0A, 0};
    // The ECU holds record A as its 18 wire bytes; the file has its padding bytes 9 and 19 as well.
    const std::vector<int> wireA = Bytes(before, "recordA");
    ASSERT_EQ(wireA.size(), 18u);
    for (std::size_t i = 0; i < wireA.size(); ++i) {
        if (i == 9) file.push_back(0);
        file.push_back(static_cast<std::uint8_t>(wireA[i]));
    }
    file.push_back(0);
    for (const char* section : {"reducerTable", "gasTable", "map", "recordD"})
        for (int b : Bytes(before, section)) file.push_back(static_cast<std::uint8_t>(b));
    ASSERT_EQ(file.size(), 263u);
    const std::vector<std::uint8_t> held = file;
    file[7 + 4] = static_cast<std::uint8_t>(file[7 + 4] == 45 ? 46 : 45);
    std::filesystem::create_directories(folder / "ConfigData");
    const std::filesystem::path chosen = folder / "ConfigData" / "other.r8d";
    std::ofstream(chosen, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    const int windows = VisibleWindows(main);
    KeysTo(main, {"alt+f", "o"});
    ASSERT_TRUE(WaitFor([&] { return VisibleWindows(main) > windows; }, 20s))
        << "the file dialog did not open";
    XdoTool({"key", "ctrl+a"});
    XdoTool({"type", "--delay", "20", QString::fromStdString(chosen.string())});
    XdoTool({"key", "Return"});
    EXPECT_TRUE(WaitFor(
        [&] {
            return Bytes(EcuState(), "recordA").size() == 18 &&
                   Bytes(EcuState(), "recordA")[4] == file[7 + 4];
        },
        30s))
        << "the file did not reach the ECU";
    const std::filesystem::path backups = folder / "ConfigData" / "Backup";
    std::vector<std::filesystem::path> found;
    if (std::filesystem::exists(backups))
        for (const auto& entry : std::filesystem::directory_iterator(backups))
            if (entry.path().extension() == ".r8d") found.push_back(entry.path());
    ASSERT_EQ(found.size(), 1u) << "no backup of what the ECU held";
    std::ifstream in(found[0], std::ios::binary);
    const std::vector<std::uint8_t> backup((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    EXPECT_EQ(backup, held);
}

}  // namespace
}  // namespace k42::test

namespace k42::test {
namespace {

// A locked ECU: the password dialog comes up, a wrong code is asked again, the right one connects; then the
// language is switched to English and back to Chinese while connected, and each switch reads every section
// again.
TEST_F(K42OnEcusim, PasswordDialogUnlocksTheEcuAndLanguageSwitchesReadEverythingAgain) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
    std::filesystem::create_directories(folder / "Lang");
    for (const char* name : {"English.lng", "Chinese.lng"})
        std::filesystem::copy_file(std::filesystem::path(K42_SOURCE_DIR) / "demo/workdir/Lang" / name,
                                   folder / "Lang" / name, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(folder / "language.ini");
    StartConnected({"--password", "4711"}, false);
    if (HasFatalFailure()) return;
    const QStringList dialog = {"--name", "^Password$"};
    const auto dialogShown = [&] {
        return !XdoTool(QStringList{"search", "--onlyvisible"} + dialog).isEmpty();
    };
    ASSERT_TRUE(WaitFor(dialogShown, 60s)) << "no password dialog";

    const int unlocks = Requests(EcuState(), "0xF6");
    KeysTo(dialog, {"1", "2", "3", "4", "Return"});
    ASSERT_TRUE(WaitFor([&] { return Requests(EcuState(), "0xF6") > unlocks && dialogShown(); }, 30s))
        << "a wrong code is asked again";
    // The dialog asked again may be a new window: the code goes to whichever is shown until the ECU is open.
    bool connected = false;
    for (int attempt = 0; attempt < 4 && !connected; ++attempt) {
        if (dialogShown()) KeysTo(dialog, {"4", "7", "1", "1", "Return"});
        connected = WaitFor([&] { return Requests(EcuState(), "0x10") >= 3; }, 15s);
    }
    ASSERT_TRUE(connected) << "never connected";
    EXPECT_FALSE(EcuState()["locked"].toBool());

    const auto readLanguageIni = [&] {
        std::ifstream in(folder / "language.ini", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The Language menu (Alt+L in both languages) opens on its first item, 中文; English follows.
    for (const auto& [downs, written] :
         {std::pair{1, "English.lng\r\n3.1"}, std::pair{0, "Chinese.lng\r\n3.1"}}) {
        const int mapReads = Requests(EcuState(), "0x2D");
        const int liveRequests = Requests(EcuState(), "0x10");
        QStringList keys{"alt+l"};
        for (int i = 0; i < downs; ++i) keys << "Down";
        keys << "Return";
        // On a loaded machine the menu may open after the keys that were meant for it: they go again then.
        bool switched = false;
        for (int attempt = 0; attempt < 4 && !switched; ++attempt) {
            KeysTo({"--pid", QString::number(k42.processId())}, keys);
            switched = WaitFor([&] { return readLanguageIni() == written; }, 8s);
        }
        ASSERT_TRUE(switched) << written;
        EXPECT_TRUE(WaitFor(
            [&] {
                const QJsonObject state = EcuState();
                return Requests(state, "0x2D") > mapReads && Requests(state, "0x10") >= liveRequests + 3;
            },
            30s))
            << "every section read again, then live data";
    }
    EXPECT_EQ(k42.state(), QProcess::Running);
}

}  // namespace
}  // namespace k42::test

namespace k42::test {
namespace {

std::vector<LiveData> SentLiveReplies(const std::filesystem::path& log) {
    std::vector<LiveData> replies;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.size() != 2 * LiveData::kWireSize) continue;
        std::array<std::uint8_t, LiveData::kWireSize> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(std::stoi(line.substr(2 * i, 2), nullptr, 16));
        replies.push_back(LiveData::FromWire(bytes));
    }
    return replies;
}

bool SameValues(const LiveData& a, const LiveData& b) {
    for (std::size_t c = 0; c < kLiveChannelCount; ++c)
        if (ToDisplayUnit(a, ChannelAt(c)) != ToDisplayUnit(b, ChannelAt(c))) return false;
    return a.statusBits == b.statusBits;
}

// The scope records half a minute and more of driving while the ECU switches between petrol and gas: every
// live reply the ECU sent meanwhile is a row with the same values, and the fuel-change marks stand where the
// switches were. The drive is paced by the replies the ECU has sent (its live log), not by the clock.
TEST_F(K42OnEcusim, ScopeRecordsEveryLiveReplyWithTheFuelSwitchesMarked) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
    const auto liveLog = folder / "live.log";
    StartConnected({"--live-log", QString::fromStdString(liveLog.string())});
    const QStringList k42Windows{"--pid", QString::number(k42.processId())};
    KeysTo(k42Windows, {"alt+o"});
    const QStringList scopeWindow{"--name", QStringLiteral("示波器")};
    ASSERT_TRUE(WaitFor(
        [&] {
            return !XdoTool(QStringList{"search", "--onlyvisible"} + scopeWindow).isEmpty();
        },
        20s))
        << "the scope did not open";
    KeysTo(scopeWindow, {"alt+r"});
    const auto recordings = folder / "ConfigData/Recordings";
    ASSERT_TRUE(WaitFor(
        [&] { return std::filesystem::exists(recordings) && !std::filesystem::is_empty(recordings); }, 20s))
        << "no recording was started";
    const auto file = std::filesystem::directory_iterator(recordings)->path();
    const auto sentSinceStart = [&, atStart = SentLiveReplies(liveLog).size()] {
        return SentLiveReplies(liveLog).size() - atStart;
    };
    // After so many replies since the recording started, the ECU switches fuel ("fuel") or the fitter sets a
    // mark ("mark"); after the last step, 34 s at five replies a second, the recording is stopped.
    const std::pair<std::size_t, std::string> steps[] = {
        {40, "fuel"}, {80, "fuel"}, {100, "mark"}, {120, "fuel"}, {170, "stop"}};
    for (const auto& [replies, action] : steps) {
        ASSERT_TRUE(WaitFor([&] { return sentSinceStart() >= replies; }, 60s))
            << "the ECU sent " << sentSinceStart() << " replies of " << replies;
        if (action == "fuel") ecusim.Send("fuel");
        if (action == "mark") KeysTo(scopeWindow, {"m"});
    }
    KeysTo(scopeWindow, {"alt+r"});
    // Stopped once the replies the ECU goes on sending no longer become rows (each row is flushed whole).
    std::size_t rows = 0, sentAtRows = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::size_t nowRows = ReadRecording(file).trace.samples().size(),
                              nowSent = sentSinceStart();
            if (nowRows != rows) rows = nowRows, sentAtRows = nowSent;
            return nowSent >= sentAtRows + 3;
        },
        20s))
        << "the recording did not stop";

    const RecordingRead read = ReadRecording(file);
    ASSERT_TRUE(read.ok()) << file;
    // K42 had read the ECU: the recording starts with what the ECU held, and nothing of it changed meanwhile.
    ASSERT_TRUE(read.configuration);
    EXPECT_TRUE(read.changes.empty());
    const auto samples = read.trace.samples();
    ASSERT_GE(samples.size(), 150u) << "half a minute at five replies a second";
    const std::vector<LiveData> sent = SentLiveReplies(liveLog);
    // The recording's rows are a run of consecutive replies of the ECU, none left out, none changed. An
    // idling engine sends equal replies, so every place where the first row fits is tried.
    std::size_t longestRun = 0;
    for (std::size_t start = 0; start + samples.size() <= sent.size() && longestRun < samples.size();
         ++start) {
        std::size_t run = 0;
        while (run < samples.size() && SameValues(sent[start + run], samples[run].live)) ++run;
        longestRun = std::max(longestRun, run);
    }
    ASSERT_EQ(longestRun, samples.size()) << "rows matching the ECU's replies in a run: " << longestRun
                                          << " of " << samples.size() << ", replies sent: " << sent.size();

    std::vector<std::string> fuelMarks;
    int userMarks = 0;
    for (const TraceMark& mark : read.trace.marks()) {
        if (mark.kind == MarkKind::User) ++userMarks;
        if (mark.kind != MarkKind::FuelChange) continue;
        fuelMarks.push_back(mark.note);
        const std::size_t at = read.trace.FirstAtOrAfter(mark.seconds);
        ASSERT_GT(at, 0u);
        EXPECT_NE(FuelModeOf(samples[at].live.statusBits), FuelModeOf(samples[at - 1].live.statusBits));
    }
    EXPECT_EQ(fuelMarks, (std::vector<std::string>{"gas", "petrol", "gas"}));
    EXPECT_EQ(userMarks, 1);
}

}  // namespace
}  // namespace k42::test

namespace k42::test {
namespace {

// The ECU's sections as a configuration file keeps them after its header: record A's 18 wire bytes with the
// file's padding bytes 9 and 19, the two temperature tables, the MAP table, record D.
std::vector<std::uint8_t> FileBlocksOf(const QJsonObject& state) {
    std::vector<std::uint8_t> blocks;
    const auto section = [&](const char* name) { return state["sections"].toObject()[name].toArray(); };
    const QJsonArray recordA = section("recordA");
    for (qsizetype i = 0; i < recordA.size(); ++i) {
        if (i == 9) blocks.push_back(0);
        blocks.push_back(static_cast<std::uint8_t>(recordA[i].toInt()));
    }
    blocks.push_back(0);
    for (const char* name : {"reducerTable", "gasTable", "map", "recordD"})
        for (const auto& b : section(name)) blocks.push_back(static_cast<std::uint8_t>(b.toInt()));
    return blocks;
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "K42 golf.r8d" at the desk, no ECU plugged in: the file opens offline, the start-up search finds nothing
// and leaves the pages free, an edit is saved into the file. Then the ECU is plugged in and Port > Auto
// search finds it: the compare view and the question come up, Yes backs the ECU up and sends the file.
TEST_F(K42OnEcusim, StartedWithAFileAndNoEcuEditsOfflineThenSendsTheFileToTheEcuThatAppears) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
    ASSERT_TRUE(display.Start(QStringLiteral("1280x800x24")))
        << "no virtual display (Xvfb: scripts/setup.sh)";
    // What the simulated ECU starts with, with another change-over temperature and one MAP cell raised.
    const sim::EcuSimulator factory;
    const std::vector<std::uint8_t> held = EncodeConfigFile({3, 1, 'A'}, HeldBy(factory));
    std::vector<std::uint8_t> file = held;
    ASSERT_EQ(file.size(), kConfigFileSize);
    file[7 + 4] = static_cast<std::uint8_t>(file[7 + 4] == 45 ? 46 : 45);
    file[61 + 40] = static_cast<std::uint8_t>(file[61 + 40] + 7);
    const std::filesystem::path golf = folder / "golf.r8d";
    std::ofstream(golf, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // Dev.dat names the terminal the ECU will have: it does not exist yet.
    const std::string link = (folder / "ecu.pty").string();
    std::ofstream(folder / "Dev.dat") << link << "\r\n";

    k42.setProcessEnvironment(display.environment());
    k42.setWorkingDirectory(QString::fromStdString(folder.string()));
    k42.start(QString::fromStdString((BuildDir() / "bin/K42").string()), {"golf.r8d"});
    ASSERT_TRUE(k42.waitForStarted(10'000));
    const QStringList main = {"--pid", QString::number(k42.processId())};
    ASSERT_TRUE(WaitFor(
        [&] {
            return !display.Window({"--name", "Vantor K42 - 离线：golf.r8d"}).isEmpty();
        },
        30s))
        << "the window title does not name the file open offline";
    // The search's wait dialog goes when the search has ended; no box about the missing ECU follows.
    ASSERT_TRUE(WaitFor([&] { return VisibleWindows(main) == 1; }, 60s)) << "the start-up search did not end";

    ClickInMainWindow(kTemperatureTab[0], kTemperatureTab[1]);
    ClickInMainWindow(kReducerPercentColumn5[0], kReducerPercentColumn5[1]);
    KeysTo(main, {"Up", "ctrl+s"});
    std::vector<std::uint8_t> saved;
    ASSERT_TRUE(WaitFor(
        [&] {
            saved = FileBytes(golf);
            return saved.size() == file.size() && saved != file;
        },
        20s))
        << "the edit was not saved into the file";
    for (std::size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(saved[i], i == 27 + 12 ? file[i] + 1 : file[i]) << "file byte " << i;
    EXPECT_EQ(VisibleWindows(main), 1) << "a box stands over the offline pages";

    ASSERT_TRUE(ecusim.Start(link));
    KeysTo(main, {"alt+p", "z"});
    ASSERT_TRUE(WaitFor(
        [&] {
            return !display.Window({"--name", "比较配置"}).isEmpty();
        },
        60s))
        << "the compare view was not shown";
    ASSERT_TRUE(WaitFor(
        [&] {
            return !display.Window({"--name", "^离线工作$"}).isEmpty();
        },
        30s))
        << "the question was not asked";
    ASSERT_EQ(FileBlocksOf(EcuState()), std::vector<std::uint8_t>(held.begin() + 7, held.end()))
        << "written before the answer";
    KeysTo({"--name", "^离线工作$"}, {"alt+y"});

    const std::vector<std::uint8_t> blocks(saved.begin() + 7, saved.end());
    QJsonObject state;
    EXPECT_TRUE(WaitFor(
        [&] {
            state = EcuState();
            return FileBlocksOf(state) == blocks;
        },
        60s))
        << "the ECU does not hold the file: "
        << QJsonDocument(state["sections"].toObject()).toJson(QJsonDocument::Compact).left(600).toStdString();
    std::vector<std::filesystem::path> backups;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "ConfigData" / "Backup"))
        if (entry.path().extension() == ".r8d") backups.push_back(entry.path());
    ASSERT_EQ(backups.size(), 1u) << "no backup of what the ECU held";
    EXPECT_EQ(FileBytes(backups[0]), held);
}

}  // namespace
}  // namespace k42::test
