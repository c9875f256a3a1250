// Smart calibration end to end: K42 on a virtual display, ecusim serving the ECU and, on a second terminal,
// the OBD-II adapter of the same simulated vehicle, whose engine runs 15 % lean on the standard MAP table.
// K42 finds the adapter through Dev.dat's second line, lists the trouble codes, clears them and runs smart
// calibration; a driver follows it as a fitter follows the dialog, reading only what the ECU holds.
//
// The run ends once cells have been learned and written. With K42_SMART_E2E_FULL=1 it goes on over every
// cell of the three speed ranges until the MAP the ECU holds gives the engine its gas within 3 %.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <thread>
#include <unistd.h>

#include "model/calibration_tables.hpp"
#include "support/build_paths.hpp"

namespace k42::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Where the calibration tab and its smart-mode button are in K42's main window (window coordinates; the
// window has a fixed size on a 96-dpi display).
constexpr int kCalibrationTabX = 424, kCalibrationTabY = 53;
constexpr int kSmartButtonX = 320, kSmartButtonY = 363;

class SmartCalibrationEndToEnd : public testing::Test {
  protected:
    SmartCalibrationEndToEnd() {
        folder = std::filesystem::temp_directory_path() / ("k42-smart-e2e-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "Lang");
        const std::filesystem::path workdir = std::filesystem::path(K42_SOURCE_DIR) / "demo" / "workdir";
        for (const char* name : {"English.lng", "Chinese.lng"})
            std::filesystem::copy_file(workdir / "Lang" / name, folder / "Lang" / name);
        std::filesystem::copy_file(workdir / "Ecod.dat", folder / "Ecod.dat");
        std::ofstream(folder / "language.ini", std::ios::binary) << "English.lng\r\n3.1";
        std::ofstream(folder / "Config.ini", std::ios::binary) << "SMART_CAL=1\r\n";
    }
    ~SmartCalibrationEndToEnd() override {
        for (QProcess* process : {&k42, &ecusim, &xvfb}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->kill();
            process->waitForFinished(5000);
        }
        std::filesystem::remove_all(folder);
    }

    void Send(const std::string& command) {
        ecusim.write(QByteArray::fromStdString(command + "\n"));
        ecusim.waitForBytesWritten(2000);
    }
    QJsonObject State() {
        std::filesystem::remove(folder / "dump.json");
        Send("dump");
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(20ms);
            std::ifstream in(folder / "dump.json");
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto state = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
            if (!state.isEmpty()) return state;
        }
        return {};
    }
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        const auto end = SteadyClock::now() + limit;
        while (SteadyClock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(250ms);
        }
        return condition();
    }
    QString XdoTool(const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(10'000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
    QString MainWindow() {
        return XdoTool({"search", "--onlyvisible", "--name", "Vantor K42"}).split('\n', Qt::SkipEmptyParts).value(0);
    }
    void ClickInMainWindow(int x, int y) {
        XdoTool({"mousemove", "--window", MainWindow(), QString::number(x), QString::number(y), "click", "1"});
        std::this_thread::sleep_for(300ms);
    }
    // Presses a key in the first visible window with this title; false when none is shown.
    bool PressKeyIn(const QString& title, const QString& key) {
        const QString window =
            XdoTool({"search", "--onlyvisible", "--name", title}).split('\n', Qt::SkipEmptyParts).value(0);
        if (window.isEmpty()) return false;
        XdoTool({"windowactivate", "--sync", window});
        XdoTool({"windowfocus", "--sync", window, "key", key});
        std::this_thread::sleep_for(300ms);
        return true;
    }

    static std::vector<int> Bytes(const QJsonObject& state, const char* section) {
        std::vector<int> bytes;
        for (const auto& v : state["sections"].toObject()[section].toArray()) bytes.push_back(v.toInt());
        return bytes;
    }
    // Cells that differ from the standard table by another amount than most cells do: cells learned one
    // by one, not the whole-table shift.
    static int LearnedCells(const QJsonObject& state) {
        const std::vector<int> map = Bytes(state, "map");
        if (map.size() != MapTable::kSize) return 0;
        std::map<int, int> shifts;
        for (std::size_t i = MapTable::kCellsOffset; i < MapTable::kSize; ++i)
            ++shifts[map[i] - DefaultMapTable().bytes[i]];
        int most = 0;
        for (const auto& entry : shifts) most = std::max(most, entry.second);
        return static_cast<int>(MapTable::kSize - MapTable::kCellsOffset) - most;
    }
    static int GasErrorTenths(const QJsonObject& state, int column, int row) {
        return state["gasErrorTenthsByCell"].toArray()[column].toArray()[row].toInt();
    }
    static int Trims(const QJsonObject& state) {
        const QJsonObject vehicle = state["vehicle"].toObject();
        return vehicle["shortTrim"].toInt() + vehicle["longTrim"].toInt();
    }

    void Start() {
        const QString xvfbProgram = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        ASSERT_FALSE(xvfbProgram.isEmpty()) << "Xvfb is not installed (scripts/setup.sh)";
        QString display;
        for (int attempt = 0; attempt < 20 && display.isEmpty(); ++attempt) {
            const QString candidate = QStringLiteral(":%1").arg(200 + (getpid() * 11 + attempt * 37) % 700);
            xvfb.start(xvfbProgram, {candidate, "-screen", "0", "1366x768x24"});
            if (xvfb.waitForStarted(10'000) && !xvfb.waitForFinished(1000)) display = candidate;
        }
        ASSERT_FALSE(display.isEmpty()) << "no virtual display could be started";

        const std::string ecuLink = (folder / "ecu.pty").string(), obdLink = (folder / "obd.pty").string();
        ecusim.start(QString::fromStdString((BuildDir() / "bin/ecusim").string()),
                     {"--link", QString::fromStdString(ecuLink), "--dump",
                      QString::fromStdString((folder / "dump.json").string()), "--obd", "--link",
                      QString::fromStdString(obdLink), "--stored", "P0133", "--gas-lean", "15", "--coolant", "85",
                      "--rpm", "800", "--time", "2600"});
        ASSERT_TRUE(ecusim.waitForStarted(10'000));
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(obdLink); }, 10s));
        std::ofstream(folder / "Dev.dat", std::ios::binary) << ecuLink << "\r\n" << obdLink;

        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        k42.setProcessEnvironment(environment);
        k42.setWorkingDirectory(QString::fromStdString(folder.string()));
        k42.start(QString::fromStdString((BuildDir() / "bin/K42").string()), {});
        ASSERT_TRUE(k42.waitForStarted(10'000));
        ASSERT_TRUE(WaitFor([&] { return State()["requests"].toObject()["0x10"].toInt() >= 3; }, 60s))
            << "K42 never polled live data";
    }

    // Holds a drive point until the condition holds or the time is up.
    bool Drive(int rpm, int timeUs, const std::function<bool()>& until, std::chrono::seconds limit) {
        Send("drive " + std::to_string(rpm) + " " + std::to_string(timeUs));
        return WaitFor(until, limit);
    }

    std::filesystem::path folder;
    QProcessEnvironment environment;
    QProcess xvfb, ecusim, k42;
};

TEST_F(SmartCalibrationEndToEnd, FindsTheAdapterClearsTheCodesAndLearnsTheLeanMap) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "needs xdotool";
    const auto started = SteadyClock::now();
    Start();
    if (HasFatalFailure()) return;

    ClickInMainWindow(kCalibrationTabX, kCalibrationTabY);
    ClickInMainWindow(kSmartButtonX, kSmartButtonY);
    // The notice, then the code list: Enter clears the codes (the default button), Esc leaves the list.
    ASSERT_TRUE(WaitFor([&] { return PressKeyIn("OBD trouble codes", "Return"); }, 30s)) << "no trouble codes shown";
    ASSERT_TRUE(WaitFor(
        [&] {
            PressKeyIn("OBD trouble codes", "Return");
            return State()["obdAdapter"].toObject()["clears"].toInt() >= 1;
        },
        30s))
        << "the codes were not cleared";
    std::ifstream devDat(folder / "Dev.dat", std::ios::binary);
    const std::string devDatText((std::istreambuf_iterator<char>(devDat)), std::istreambuf_iterator<char>());
    EXPECT_EQ(devDatText, (folder / "ecu.pty").string() + "\r\n" + (folder / "obd.pty").string());
    ASSERT_TRUE(WaitFor([&] { return PressKeyIn("OBD trouble codes", "Escape"); }, 10s));

    // Idle until the standard table and the speed-signal settings are written and the idle samples taken.
    QJsonObject state;
    ASSERT_TRUE(WaitFor(
        [&] {
            state = State();
            const std::vector<int> a = Bytes(state, "recordA"), d = Bytes(state, "recordD");
            return a.size() > 11 && a[9] == 100 && a[10] == 0 && d.size() > 7 && d[7] == 1;
        },
        60s))
        << "speed signal not detected";
    // A fitter's round: the 2500-3500 rpm window (petrol, then gas, until the whole table agrees), idle on
    // gas, then a cell of the low range. Repeated until cells are learned; the stage machine waits
    // wherever it is for the conditions it needs.
    std::this_thread::sleep_for(12s);
    int learned = 0;
    for (int round = 0; round < 8 && learned == 0; ++round) {
        Drive(3000, 4200, [&] { return State()["fuel"].toString() == "gas"; }, 25s);
        std::this_thread::sleep_for(20s);
        Drive(800, 2600, [] { return false; }, 12s);
        Drive(2000, 3200, [&] { return (learned = LearnedCells(State())) > 0; }, 30s);
    }
    ASSERT_GT(learned, 0) << "no cell was learned";
    // The cells around the held point follow the trims until the mixture is right there.
    ASSERT_TRUE(Drive(2000, 3200, [&] { return std::abs(Trims(state = State())) <= 3; }, 60s))
        << "trims " << Trims(state);
    EXPECT_EQ(state["fuel"].toString(), "gas");

    if (std::getenv("K42_SMART_E2E_FULL")) {
        const std::vector<int> map = Bytes(state, "map");
        const auto axisTime = [&](int row) { return map[12 + 2 * row] | map[13 + 2 * row] << 8; };
        for (int column = 2; column <= 7; ++column) {
            for (int row = 1; row < 11; ++row) {
                const int timeUs = (axisTime(row - 1) + axisTime(row)) / 2;
                Drive(map[column] * 100, timeUs,
                      [&] {
                          state = State();
                          return std::abs(GasErrorTenths(state, column, row)) <= 30 &&
                                 std::abs(GasErrorTenths(state, column, row - 1)) <= 30;
                      },
                      60s);
            }
        }
        for (int column = 2; column <= 7; ++column)
            for (int row = 1; row < 11; ++row)
                EXPECT_LE(std::abs(GasErrorTenths(state, column, row)), 30) << column << "," << row;
    }
    std::cout << "smart calibration end to end: " << std::chrono::duration_cast<std::chrono::seconds>(
                                                          SteadyClock::now() - started)
                                                          .count()
              << " s, " << learned << " cells learned\n";
}

}  // namespace
}  // namespace k42::test
