// Smart calibration end to end: K42 on a virtual display, ecusim serving the ECU and, on a second terminal,
// the OBD-II adapter of the same simulated vehicle, whose engine runs 15 % lean on the standard MAP table.
// K42 finds the adapter through Dev.dat's second line, lists the trouble codes, clears them and runs smart
// calibration; a driver follows it as a fitter follows the dialog, reading only what the ECU holds.
//
// The run ends once cells have been learned and written. With K42_SMART_E2E_FULL=1 it goes on over every
// cell of the three speed ranges (about 11 minutes) until the dialog shows all three ranges done and the MAP
// the ECU holds gives the engine its gas within 5 % wherever it was driven.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include "model/calibration_tables.hpp"
#include "sim/gas_supply.hpp"
#include "support/e2e_programs.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Where the calibration tab and its smart-mode button are in K42's main window (window coordinates; the
// window has a fixed size on a 96-dpi display).
constexpr int kCalibrationTabX = 424, kCalibrationTabY = 53;
constexpr int kSmartButtonX = 170, kSmartButtonY = 363;
// How much leaner than the engine needs the standard MAP table runs it on gas.
constexpr int kGasLeanPercent = 15;

class SmartCalibrationEndToEnd : public testing::Test {
  protected:
    SmartCalibrationEndToEnd() {
        std::filesystem::create_directories(folder / "Lang");
        const std::filesystem::path workdir = std::filesystem::path(K42_SOURCE_DIR) / "demo" / "workdir";
        for (const char* name : {"English.lng", "Chinese.lng"})
            std::filesystem::copy_file(workdir / "Lang" / name, folder / "Lang" / name);
        std::filesystem::copy_file(workdir / "Ecod.dat", folder / "Ecod.dat");
        std::ofstream(folder / "language.ini", std::ios::binary) << "English.lng\r\n3.1";
        std::ofstream(folder / "Config.ini", std::ios::binary) << "SMART_CAL=1\r\n";
    }
    ~SmartCalibrationEndToEnd() override {
        if (k42.state() != QProcess::NotRunning) {
            k42.kill();
            k42.waitForFinished(5000);
        }
        ecusim.Stop();
    }

    void Send(const std::string& command) { ecusim.Send(command); }
    QJsonObject State() { return ecusim.State(); }
    void ClickInMainWindow(int x, int y) {
        display.XdoTool({"mousemove", "--window", display.Window({"--name", "Vantor K42"}),
                         QString::number(x), QString::number(y), "click", "1"});
        std::this_thread::sleep_for(300ms);
    }
    // Presses a key in the first visible window with this title; false when none is shown.
    bool PressKeyIn(const QString& title, const QString& key) {
        const QString window = display.Window({"--name", title});
        if (window.isEmpty()) return false;
        display.XdoTool({"windowactivate", "--sync", window});
        display.XdoTool({"windowfocus", "--sync", window, "key", key});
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
    static int Trims(const QJsonObject& state) {
        const QJsonObject vehicle = state["vehicle"].toObject();
        return vehicle["shortTrim"].toInt() + vehicle["longTrim"].toInt();
    }
    // The sum of the trims as the adapter reports them, in whole percent as a reader decodes them.
    static int ReportedTrims(const QJsonObject& state) {
        const QJsonArray bytes = state["obdAdapter"].toObject()["trimBytes"].toArray();
        if (bytes.size() != 2) return 100;
        return bytes[0].toInt() * 100 / 128 - 100 + bytes[1].toInt() * 100 / 128 - 100;
    }

    struct DrivePoint {
        int rpm = 0, timeUs = 0;
    };
    // The speed of each of the columns 2 .. 7 with the middle of each of its time rows (the first row's
    // lower edge taken as 1000 us), column by column.
    static std::vector<DrivePoint> DrivePoints(const std::vector<int>& map) {
        const auto axisTime = [&](int row) { return map[12 + 2 * row] | map[13 + 2 * row] << 8; };
        std::vector<DrivePoint> points;
        for (int column = 2; column <= 7; ++column)
            for (int row = 0; row < 12; ++row)
                points.push_back(
                    {map[column] * 100, ((row == 0 ? 1000 : axisTime(row - 1)) + axisTime(row)) / 2});
        return points;
    }
    // How much more gas the engine needs than the ECU gives at a drive point, percent, from the settings
    // the dump shows.
    static double GasErrorPercent(const QJsonObject& state, const DrivePoint& point) {
        sim::EcuSections sections;
        const auto fill = [&](auto& bytes, const char* name) {
            const std::vector<int> values = Bytes(state, name);
            for (std::size_t i = 0; i < bytes.size() && i < values.size(); ++i)
                bytes[i] = static_cast<std::uint8_t>(values[i]);
        };
        fill(sections.recordA, "recordA");
        fill(sections.recordD, "recordD");
        fill(sections.map, "map");
        const double lean = 1.0 + kGasLeanPercent / 100.0;
        const double needed =
            point.timeUs * sim::MapFactor(DefaultMapTable().bytes, point.rpm, point.timeUs) * lean;
        return (needed / sim::GasTimeUs(sections, point.rpm, point.timeUs) - 1.0) * 100.0;
    }
    // The smart calibration dialog's three range progress bars as they are drawn, percent each, read from
    // its picture (kept beside the test program): on a row near a bar's top edge, the length of its
    // blue-filled part over the length of the whole bar. A bar with no filled part is not found.
    std::vector<int> RangeProgressShown() {
        const QString window = display.Window({"--name", "Smart calibration"});
        if (window.isEmpty()) return {};
        const QString path = QString::fromStdString((BuildDir() / "smart-e2e-dialog.png").string());
        QProcess tool;
        tool.setProcessEnvironment(display.environment());
        tool.start(QStringLiteral("import"), {"-window", window, path});
        if (!tool.waitForFinished(20'000) || tool.exitCode() != 0) return {};
        const QImage image(path);
        const auto filled = [&](int x, int y) {
            const QRgb pixel = image.pixel(x, y);
            return qBlue(pixel) > qRed(pixel) + 60;
        };
        // The bars are in the dialog's left half (the right half holds the OBD values and the button).
        const int width = image.width() / 2;
        std::vector<int> progress;
        const auto firstFilled = [&](int y) {
            int x = 0;
            while (x + 2 < width && !(filled(x, y) && filled(x + 1, y) && filled(x + 2, y))) ++x;
            return x + 2 < width ? x : -1;
        };
        for (int y = 0; y + 3 < image.height(); ++y) {
            if (firstFilled(y) < 0) continue;
            // Measured three rows below the bar's top edge, clear of its rounded corners and of the
            // percentage drawn in its middle.
            const int row = y + 3;
            const int x0 = firstFilled(row);
            if (x0 < 0) continue;
            int filledEnd = x0;
            while (filledEnd + 1 < width && filled(filledEnd + 1, row)) ++filledEnd;
            // The bar ends where the dialog's background, as seen left of the bar, comes back.
            const QRgb background = image.pixel(std::max(x0 - 1, 0), row);
            int barEnd = filledEnd;
            while (barEnd + 1 < width && image.pixel(barEnd + 1, row) != background) ++barEnd;
            progress.push_back(
                static_cast<int>(std::lround(100.0 * (filledEnd - x0 + 1) / (barEnd - x0 + 1))));
            std::cout << "range progress shown: " << progress.back() << " %\n";
            // On to the next bar: below this one's filled part, rounded bottom edge included.
            while (y + 1 < image.height() && firstFilled(y + 1) >= 0 && firstFilled(y + 1) <= x0 + 5) ++y;
        }
        return progress;
    }

    void Start() {
        ASSERT_TRUE(display.Start(QStringLiteral("1366x768x24")))
            << "no virtual display (Xvfb: scripts/setup.sh)";
        const std::string ecuLink = (folder / "ecu.pty").string(), obdLink = (folder / "obd.pty").string();
        ASSERT_TRUE(ecusim.Start(ecuLink, {"--obd", "--link", QString::fromStdString(obdLink), "--stored",
                                           "P0133", "--gas-lean", QString::number(kGasLeanPercent),
                                           "--coolant", "85", "--rpm", "800", "--time", "2600"}));
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(obdLink); }, 10s));
        std::ofstream(folder / "Dev.dat", std::ios::binary) << ecuLink << "\r\n" << obdLink;

        k42.setProcessEnvironment(display.environment());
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

    // The live values K42 has asked the ECU for; it asks once a supervisor tick, when its stage machine takes
    // a sample.
    int LiveValuesTaken() { return State()["requests"].toObject()["0x10"].toInt(); }
    // A condition that holds once the MAP the ECU holds has stayed the same while K42 took that many live
    // values.
    std::function<bool()> MapQuietFor(int liveValues) {
        return [this, liveValues, map = std::vector<int>(), since = 0]() mutable {
            const QJsonObject state = State();
            const int taken = state["requests"].toObject()["0x10"].toInt();
            if (Bytes(state, "map") != map) map = Bytes(state, "map"), since = taken;
            return taken >= since + liveValues;
        };
    }
    // A condition for a stage that adjusts the whole table (0x33 at 2500-3500 rpm, 0x34 at idle): it holds
    // once the stage machine has taken its samples and shifted no more. It judges its first samples 21 ticks
    // after the stage began (a 5-tick countdown, 16 samples) and, after a shift, the next ones 31 ticks later
    // (15 and 16); a shift reaches the ECU piece by piece over up to 14 ticks, so changes within 20 live
    // values of the first piece belong to it. The spare ticks cover a piece's write and read-back.
    std::function<bool()> NoMoreShifts() {
        return [this, map = std::vector<int>(), start = -1, shiftSeen = -1]() mutable {
            const QJsonObject state = State();
            const int taken = state["requests"].toObject()["0x10"].toInt();
            const std::vector<int> now = Bytes(state, "map");
            if (start < 0) {
                start = taken;
                map = now;
            } else if (now != map) {
                map = now;
                if (shiftSeen < 0 || taken - shiftSeen > 20) shiftSeen = taken;
            }
            return shiftSeen < 0 ? taken >= start + 21 + 7 : taken >= shiftSeen + 31 + 7;
        };
    }

    TempFolder folder{"k42-smart-e2e"};
    VirtualDisplay display;
    SimulatorProcess ecusim{"ecusim"};
    QProcess k42;
};

TEST_F(SmartCalibrationEndToEnd, FindsTheAdapterClearsTheCodesAndLearnsTheLeanMap) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "needs xdotool";
    const auto started = SteadyClock::now();
    Start();
    if (HasFatalFailure()) return;

    ClickInMainWindow(kCalibrationTabX, kCalibrationTabY);
    ClickInMainWindow(kSmartButtonX, kSmartButtonY);
    // The question before smart calibration (Yes), the notice, then the code list: Enter asks to clear the
    // codes (the default button), Yes clears them, Esc leaves the list.
    ASSERT_TRUE(WaitFor([&] { return PressKeyIn("Smart calibration", "alt+y"); }, 30s))
        << "no question asked";
    ASSERT_TRUE(WaitFor([&] { return PressKeyIn("OBD trouble codes", "Return"); }, 30s))
        << "no trouble codes shown";
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!PressKeyIn("Clear trouble codes", "alt+y")) PressKeyIn("OBD trouble codes", "Return");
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
    // A fitter's round: idle on petrol, the 2500-3500 rpm window (petrol, then gas, until the whole table
    // agrees), idle on gas, then a cell of the low range. Repeated until cells are learned; the stage machine
    // waits wherever it is for the conditions it needs. Each stage is held for as many live values as its
    // samples and countdowns take (one a tick), however fast the machine lets K42 go.
    int learned = 0;
    for (int round = 0; round < 8 && learned == 0; ++round) {
        // Petrol idle: the stage machine's 3-tick countdown and 16 samples, with the same spare ticks.
        Drive(
            800, 2600, [&, start = LiveValuesTaken()] { return LiveValuesTaken() >= start + 3 + 16 + 7; },
            30s);
        Drive(
            3000, 4200, [&] { return State()["fuel"].toString() == "gas"; }, 25s);
        Drive(3000, 4200, NoMoreShifts(), 60s);
        Drive(800, 2600, NoMoreShifts(), 30s);
        Drive(
            2000, 3200, [&] { return (learned = LearnedCells(State())) > 0; }, 30s);
    }
    ASSERT_GT(learned, 0) << "no cell was learned";
    // The cells around the held point follow the trims until the mixture is right there.
    ASSERT_TRUE(Drive(
        2000, 3200, [&] { return std::abs(Trims(state = State())) <= 3; }, 60s))
        << "trims " << Trims(state);
    EXPECT_EQ(state["fuel"].toString(), "gas");

    if (std::getenv("K42_SMART_E2E_FULL")) {
        // Every cell of the three ranges' speed columns, at the middle of each time row, held as a fitter
        // holds it: until the trims the adapter reports are within 3 % and the MAP the ECU holds has not
        // changed for 4 s (after a correction the stage machine waits up to 3 s before it judges the cell
        // again), or for 40 s.
        const std::vector<DrivePoint> points = DrivePoints(Bytes(state, "map"));
        for (const DrivePoint& point : points) {
            const auto reached = SteadyClock::now();
            Send("drive " + std::to_string(point.rpm) + " " + std::to_string(point.timeUs));
            std::vector<int> map = Bytes(state = State(), "map");
            auto mapSince = SteadyClock::now();
            const bool settled = WaitFor(
                [&] {
                    state = State();
                    if (Bytes(state, "map") != map) map = Bytes(state, "map"), mapSince = SteadyClock::now();
                    return std::abs(ReportedTrims(state)) <= 3 && SteadyClock::now() - mapSince >= 4s;
                },
                40s);
            EXPECT_TRUE(settled) << point.rpm << " rpm, " << point.timeUs << " us";
            std::cout
                << point.rpm << " rpm " << point.timeUs << " us: "
                << std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - reached).count()
                << " s" << std::endl;
        }
        // The last corrections have reached the ECU once its MAP stays the same for 3 s of live values.
        EXPECT_TRUE(WaitFor(MapQuietFor(15), 30s));
        state = State();
        // What the ECU holds now gives the engine its gas within 5 % wherever it was driven (15 % at the
        // start): a point's two rows share its correction, so a single row may stray further than the 3 %
        // the trims settled within.
        for (const DrivePoint& point : points)
            EXPECT_LE(std::abs(GasErrorPercent(state, point)), 5.0)
                << point.rpm << " rpm, " << point.timeUs << " us";
        const std::vector<int> progress = RangeProgressShown();
        ASSERT_EQ(progress.size(), 3U) << "the dialog does not show three progress bars with progress";
        for (int range = 0; range < 3; ++range) EXPECT_GE(progress[range], 99) << "range " << range;
    }
    std::cout << "smart calibration end to end: "
              << std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - started).count()
              << " s, " << learned << " cells learned\n";
}

}  // namespace
}  // namespace k42::test
