// k42ctl against ecusim over a real pseudo-terminal, both started as the programs they are.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "files/config_file.hpp"
#include "files/installer_code.hpp"
#include "support/build_paths.hpp"

namespace k42::test {
namespace {

struct CtlRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class K42ctlOnEcusim : public testing::Test {
protected:
    K42ctlOnEcusim() {
        folder = std::filesystem::temp_directory_path() /
                 ("k42ctl-e2e-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        link = (folder / "ecu.pty").string();
    }
    ~K42ctlOnEcusim() override {
        if (ecusim.state() != QProcess::NotRunning) {
            ecusim.write("quit\n");
            if (!ecusim.waitForFinished(5000)) ecusim.kill();
            ecusim.waitForFinished(5000);
        }
        std::filesystem::remove_all(folder);
    }

    void StartEcusim(QStringList options) {
        options << "--link" << QString::fromStdString(link) << "--dump" << QString::fromStdString((folder / "dump.json").string());
        ecusim.start(QString::fromStdString((BuildDir() / "bin/ecusim").string()), options);
        ASSERT_TRUE(ecusim.waitForStarted(10'000));
        for (int i = 0; i < 200 && !std::filesystem::exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(std::filesystem::exists(link));
    }
    CtlRun Ctl(QStringList arguments) {
        QProcess ctl;
        ctl.setWorkingDirectory(QString::fromStdString(folder.string()));
        ctl.start(QString::fromStdString((BuildDir() / "bin/k42ctl").string()), arguments);
        CtlRun run;
        if (!ctl.waitForStarted(10'000)) return run;
        if (!ctl.waitForFinished(90'000)) {
            ctl.kill();
            ctl.waitForFinished();
            return run;
        }
        run.exitCode = ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1;
        run.out = ctl.readAllStandardOutput();
        run.err = ctl.readAllStandardError();
        return run;
    }
    QStringList OnPort(QStringList arguments) { return QStringList{"--port", QString::fromStdString(link)} + arguments; }

    std::filesystem::path folder;
    std::string link;
    QProcess ecusim;
};

std::vector<std::uint8_t> Numbers(const QJsonArray& array) {
    std::vector<std::uint8_t> bytes;
    for (const auto& v : array) bytes.push_back(static_cast<std::uint8_t>(v.toInt()));
    return bytes;
}

TEST_F(K42ctlOnEcusim, DumpSaveLoadAndLiveOverANoisySplittingLine) {
    StartEcusim({"--noise", "--split"});

    const CtlRun dump = Ctl(OnPort({"dump"}));
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    const QJsonObject before = QJsonDocument::fromJson(dump.out).object();
    EXPECT_EQ(before["fw"].toObject()["letter"].toString(), "A");
    EXPECT_EQ(before["recordA"].toArray().size(), 20);
    EXPECT_EQ(before["recordD"].toArray().size(), 22);
    EXPECT_EQ(before["map"].toArray().size(), 180);

    const std::string saved = (folder / "car.r8d").string();
    ASSERT_EQ(Ctl(OnPort({"save", QString::fromStdString(saved)})).exitCode, 0);
    auto file = *ReadFileBytes(saved);
    ASSERT_EQ(file.size(), kConfigFileSize);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 7), (std::vector<std::uint8_t>{3, 1, 'A', 13, 0, 10, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 7, file.begin() + 27), Numbers(before["recordA"].toArray()));

    file[7 + 4] = 45;               // change-over temperature
    file[61 + 36 + 12 * 4 + 2] = 99;  // a MAP cell of column 5
    file[241 + 3] = 140;            // working pressure
    const std::string changed = (folder / "changed.r8d").string();
    ASSERT_TRUE(WriteFileBytes(changed, file));
    const CtlRun load = Ctl(OnPort({"load", QString::fromStdString(changed)}));
    EXPECT_EQ(load.exitCode, 0) << load.err.toStdString();

    const QJsonObject after = QJsonDocument::fromJson(Ctl(OnPort({"dump"})).out).object();
    EXPECT_EQ(Numbers(after["recordA"].toArray()), std::vector<std::uint8_t>(file.begin() + 7, file.begin() + 27));
    EXPECT_EQ(Numbers(after["map"].toArray()), std::vector<std::uint8_t>(file.begin() + 61, file.begin() + 241));
    EXPECT_EQ(Numbers(after["recordD"].toArray()), std::vector<std::uint8_t>(file.begin() + 241, file.end()));

    const CtlRun live = Ctl(OnPort({"live", "--count", "3"}));
    ASSERT_EQ(live.exitCode, 0);
    const QList<QByteArray> lines = live.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("ms,petrol1,"));
    EXPECT_EQ(lines[1].split(',').size(), 16);

    // The simulator's own record: exactly the three changed fields were written, once each.
    ecusim.write("dump\n");
    ecusim.waitForBytesWritten(5000);
    QJsonObject ecuState;
    for (int i = 0; i < 200 && ecuState.isEmpty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream dumped(folder / "dump.json");
        const std::string state((std::istreambuf_iterator<char>(dumped)), std::istreambuf_iterator<char>());
        ecuState = QJsonDocument::fromJson(QByteArray::fromStdString(state)).object();
    }
    ASSERT_FALSE(ecuState.isEmpty());
    int writes = 0;
    for (const auto& entry : ecuState["writes"].toArray()) {
        const int code = entry.toObject()["code"].toInt();
        if (code != 0xF9) ++writes;
    }
    EXPECT_EQ(writes, 3);
}

TEST_F(K42ctlOnEcusim, RefusedFieldAndLockedEcuAreReportedByExitCode) {
    StartEcusim({"--refuse", "0x85", "--password", "4711"});
    const CtlRun probe = Ctl(OnPort({"probe"}));
    ASSERT_EQ(probe.exitCode, 0);
    EXPECT_TRUE(QJsonDocument::fromJson(probe.out).object()["locked"].toBool());
    EXPECT_EQ(Ctl(OnPort({"dump"})).exitCode, 4);
    EXPECT_EQ(Ctl(OnPort({"--password", "1234", "dump"})).exitCode, 4);

    const std::string saved = (folder / "car.r8d").string();
    ASSERT_EQ(Ctl(OnPort({"--password", "4711", "save", QString::fromStdString(saved)})).exitCode, 0);
    auto file = *ReadFileBytes(saved);
    file[7 + 4] = static_cast<std::uint8_t>(file[7 + 4] + 5);
    ASSERT_TRUE(WriteFileBytes(saved, file));
    const CtlRun load = Ctl(OnPort({"--password", "4711", "load", QString::fromStdString(saved)}));
    EXPECT_EQ(load.exitCode, 1);
    EXPECT_NE(load.err.indexOf("recordA.switchTemperature"), -1) << load.err.toStdString();
}

TEST_F(K42ctlOnEcusim, WithoutPasswordTheInstallerCodeStoredOnThisPcUnlocksTheEcu) {
    StartEcusim({"--password", "4711"});
    EXPECT_EQ(Ctl(OnPort({"dump"})).exitCode, 4) << "no code stored: locked";
    const std::filesystem::path store = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Vantor" / "K42.conf";
    std::filesystem::create_directories(store.parent_path());
    std::ofstream(store) << "[General]\nID=" << ScrambleInstallerCode({'4', '7', '1', '1'}) << "\n";
    const CtlRun dump = Ctl(OnPort({"dump"}));
    std::filesystem::remove(store);
    EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
}

TEST_F(K42ctlOnEcusim, WithoutAnEcuTheCommandsSaySo) {
    EXPECT_EQ(Ctl({"--port", QString::fromStdString((folder / "missing").string()), "probe"}).exitCode, 3);
    EXPECT_EQ(Ctl({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(Ctl({"--port", "/dev/null", "load", "nothing.r8d"}).exitCode, 5);
}

}  // namespace
}  // namespace k42::test
