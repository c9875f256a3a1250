// The working folder of the real k42ctl against ecusim: --workdir supplies Dev.dat, a folder that is no
// working folder leads to the user's own one, and the files named on the command line stay in the folder the
// program was started in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <filesystem>
#include <fstream>

#include "support/e2e_programs.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

namespace fs = std::filesystem;

class WorkingFolderOfK42ctl : public testing::Test {
  protected:
    WorkingFolderOfK42ctl() {
        fs::create_directories(root / "start");
        link = (root / "ecu.pty").string();
        ecusim.Start(link);
    }
    ~WorkingFolderOfK42ctl() override { ecusim.Stop(); }
    // k42ctl started in root/start with its own per-user data folder root/data; its exit code.
    int Ctl(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", QString::fromStdString((root / "data").string()));
        return RunBuiltProgram("k42ctl", arguments, root / "start", std::chrono::seconds(90), environment)
            .exitCode;
    }
    TempFolder home{"k42-workdir-e2e"};
    fs::path root = home.path();
    std::string link;
    SimulatorProcess ecusim{"ecusim"};
};

TEST_F(WorkingFolderOfK42ctl, WorkdirSuppliesDevDatAndARelativeFileStaysInTheStartFolder) {
    ASSERT_TRUE(fs::exists(link));
    fs::create_directories(root / "shop");
    std::ofstream(root / "shop/Dev.dat", std::ios::binary) << link << "\r\n";
    EXPECT_EQ(Ctl({"--workdir", QString::fromStdString((root / "shop").string()), "--timeout", "30", "save",
                   "car.r8d"}),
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
