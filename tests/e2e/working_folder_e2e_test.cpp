// The working folder of the real k42ctl against ecusim: --workdir supplies Dev.dat, a folder that is no
// working folder leads to the user's own one, and the files named on the command line stay in the folder the
// program was started in.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "support/build_paths.hpp"

namespace k42::test {
namespace {

namespace fs = std::filesystem;

class WorkingFolderOfK42ctl : public testing::Test {
protected:
    WorkingFolderOfK42ctl() {
        root = fs::temp_directory_path() / ("k42-workdir-e2e-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "start");
        link = (root / "ecu.pty").string();
        ecusim.start(QString::fromStdString((BuildDir() / "bin/ecusim").string()),
                     {"--link", QString::fromStdString(link)});
        for (int i = 0; i < 200 && !fs::exists(link); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~WorkingFolderOfK42ctl() override {
        ecusim.write("quit\n");
        if (!ecusim.waitForFinished(5000)) ecusim.kill();
        ecusim.waitForFinished(5000);
        fs::remove_all(root);
    }
    // k42ctl started in root/start with its own per-user data folder root/data; its exit code.
    int Ctl(const QStringList& arguments) {
        QProcess ctl;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", QString::fromStdString((root / "data").string()));
        ctl.setProcessEnvironment(environment);
        ctl.setWorkingDirectory(QString::fromStdString((root / "start").string()));
        ctl.start(QString::fromStdString((BuildDir() / "bin/k42ctl").string()), arguments);
        if (!ctl.waitForStarted(10'000) || !ctl.waitForFinished(90'000)) {
            ctl.kill();
            ctl.waitForFinished();
            return -1;
        }
        return ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1;
    }
    fs::path root;
    std::string link;
    QProcess ecusim;
};

TEST_F(WorkingFolderOfK42ctl, WorkdirSuppliesDevDatAndARelativeFileStaysInTheStartFolder) {
    ASSERT_TRUE(fs::exists(link));
    fs::create_directories(root / "shop");
    std::ofstream(root / "shop/Dev.dat", std::ios::binary) << link << "\r\n";
    EXPECT_EQ(Ctl({"--workdir", QString::fromStdString((root / "shop").string()), "--timeout", "30", "save", "car.r8d"}),
              0);
    EXPECT_EQ(fs::file_size(root / "start/car.r8d"), 263u);
    EXPECT_FALSE(fs::exists(root / "shop/car.r8d"));
}

TEST_F(WorkingFolderOfK42ctl, StartedInAFolderThatIsNoWorkingFolderItUsesTheUsersOwn) {
    ASSERT_TRUE(fs::exists(link));
    fs::create_directories(root / "data/Vantor/K42");
    std::ofstream(root / "data/Vantor/K42/Dev.dat", std::ios::binary) << link << "\r\n";
    EXPECT_EQ(Ctl({"--timeout", "30", "probe"}), 0) << "the ECU is found through the user's Dev.dat";
    EXPECT_FALSE(fs::exists(root / "start/Dev.dat"));
    EXPECT_EQ(Ctl({"--workdir", "", "probe"}), 2);
}

}  // namespace
}  // namespace k42::test
