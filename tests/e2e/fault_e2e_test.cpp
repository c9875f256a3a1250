// Faults of the real programs on pseudo-terminals: the ECU's terminal vanishes under a connected K42 and
// comes back under the same name; the ECU dies in the middle of a `k42ctl load`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "files/config_file.hpp"
#include "support/e2e_programs.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

using namespace std::chrono_literals;

class ProgramFaults : public testing::Test {
  protected:
    ProgramFaults() { link = (folder / "ecu.pty").string(); }
    ~ProgramFaults() override {
        for (QProcess* process : {&k42, &ctl}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->kill();
            process->waitForFinished(5000);
        }
        ecusim.Kill();
    }
    void StartEcusim() { ASSERT_TRUE(ecusim.Start(link)); }
    // SIGKILL: the terminal vanishes without a word.
    void KillEcusim() { ecusim.Kill(); }
    QJsonObject EcuState() { return ecusim.State(); }
    // CPU time of a process so far, in clock ticks.
    static long CpuTicks(qint64 pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) {
                stime = std::stol(field);
                break;
            }
        }
        return utime + stime;
    }

    // Whether the process has the file open (a vanished terminal's node may be shown as deleted).
    static bool HoldsOpen(qint64 pid, const std::filesystem::path& file) {
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            if (target == file.string() || target == file.string() + " (deleted)") return true;
        }
        return false;
    }

    TempFolder folder{"k42-faults"};
    std::string link;
    SimulatorProcess ecusim{"ecusim"};
    QProcess k42, ctl;
};

TEST_F(ProgramFaults, K42SurvivesTheVanishedTerminalWithoutSpinningAndConnectsWhenItComesBack) {
    StartEcusim();
    std::filesystem::create_directories(folder / "work");
    std::ofstream(folder / "work/Dev.dat", std::ios::binary) << link << "\r\n";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder.string()));
    k42.setProcessEnvironment(environment);
    k42.setWorkingDirectory(QString::fromStdString((folder / "work").string()));
    k42.start(QString::fromStdString((BuildDir() / "bin/K42").string()), {});
    ASSERT_TRUE(k42.waitForStarted(10'000));
    ASSERT_TRUE(WaitFor([&] { return EcuState()["requests"].toObject()["0x10"].toInt() > 2; }, 60s))
        << "K42 polls live data";

    const std::filesystem::path terminal = std::filesystem::canonical(link);
    KillEcusim();
    ASSERT_TRUE(WaitFor([&] { return !HoldsOpen(k42.processId(), terminal); }, 30s))
        << "K42 lets go of the vanished terminal " << terminal;
    // The CPU it takes over five seconds of its attempts to open the vanished port.
    const long before = CpuTicks(k42.processId());
    std::this_thread::sleep_for(5s);
    const long used = CpuTicks(k42.processId()) - before;
    EXPECT_EQ(k42.state(), QProcess::Running) << "K42 survives";
    EXPECT_LT(used, 5 * sysconf(_SC_CLK_TCK) / 4)
        << "no spinning on the vanished terminal (" << used << " ticks in 5 s)";

    StartEcusim();
    // On a loaded machine the reconnection has been seen to take over a minute; the limit is generous.
    EXPECT_TRUE(WaitFor([&] { return EcuState()["requests"].toObject()["0x10"].toInt() > 2; }, 180s))
        << "K42 connects again to the device under the same name";
    EXPECT_GE(EcuState()["requests"].toObject()["0x02"].toInt(), 1) << "and identifies it from the start";
    EXPECT_EQ(k42.state(), QProcess::Running);
}

TEST_F(ProgramFaults, EcusimNeverWritesItsDumpThroughAPlantedSymlink) {
    const auto victim = folder / "victim";
    std::ofstream(victim) << "keep";
    const auto dump = folder / "dump.json";
    std::filesystem::create_symlink(victim, folder / "dump.json.tmp");
    std::filesystem::create_symlink(victim, dump);
    StartEcusim();
    ecusim.Send("dump");
    ASSERT_TRUE(WaitFor(
        [&] { return std::filesystem::is_regular_file(std::filesystem::symlink_status(dump)); }, 10s));
    std::ifstream in(victim);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "keep");
    EXPECT_FALSE(EcuState().isEmpty());
}

// The ECU dies after the download has sent this many writes; k42ctl must fail, never report success.
class EcuDiesDuringLoad : public ProgramFaults, public testing::WithParamInterface<int> {};

TEST_P(EcuDiesDuringLoad, LoadFailsWithExitCodeOne) {
    // The MAP rows' writes (0xA3 .. 0xAE) are answered slowly, so the ECU is surely gone before the last of
    // them however late a loaded machine lets the test see the write it waits for.
    QStringList slowRows;
    for (int code = 0xA3; code <= 0xAE; ++code)
        slowRows << "--reply-delay" << QStringLiteral("%1:400").arg(code);
    ASSERT_TRUE(ecusim.Start(link, slowRows));
    const std::string file = (folder / "car.r8d").string();
    QProcess save;
    save.start(QString::fromStdString((BuildDir() / "bin/k42ctl").string()),
               {"--port", QString::fromStdString(link), "save", QString::fromStdString(file)});
    ASSERT_TRUE(save.waitForFinished(90'000));
    ASSERT_EQ(save.exitCode(), 0);
    auto bytes = *ReadFileBytes(file);
    for (std::size_t i = 7 + 20 + 34 + 36; i < 7 + 20 + 34 + 180; ++i)
        bytes[i] = static_cast<std::uint8_t>(bytes[i] + 3);
    ASSERT_TRUE(WriteFileBytes(file, bytes));

    ctl.start(
        QString::fromStdString((BuildDir() / "bin/k42ctl").string()),
        {"--port", QString::fromStdString(link), "--timeout", "60", "load", QString::fromStdString(file)});
    ASSERT_TRUE(ctl.waitForStarted(10'000));
    const int writes = GetParam();
    ASSERT_TRUE(WaitFor(
        [&] {
            int count = 0;
            for (const auto& entry : EcuState()["writes"].toArray())
                if (entry.toObject()["code"].toInt() != 0xF9) ++count;
            return count >= writes;
        },
        60s));
    KillEcusim();
    ASSERT_TRUE(ctl.waitForFinished(90'000));
    const QByteArray output = ctl.readAllStandardOutput() + ctl.readAllStandardError();
    EXPECT_EQ(ctl.exitCode(), 1) << output.toStdString();
    EXPECT_EQ(output.indexOf("holds the file"), -1) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Writes, EcuDiesDuringLoad, testing::Values(1, 4, 9));

}  // namespace
}  // namespace k42::test
