// The fitter's direct commands and the load-a-file step, against the simulated ECU in simulated time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "files/config_file.hpp"
#include "files/config_to_load.hpp"
#include "link/config_load.hpp"
#include "link/link_session.hpp"
#include "support/recording_view.hpp"
#include "support/simulated_ecu_rig.hpp"

namespace k42::test {
namespace {

// A test body starts with the session already synchronised to the simulated ECU, so workImage()
// holds values read from it and the ECU's record already contains commands.
class EcuCommands : public testing::Test, protected SimulatedEcuRig<RecordingView> {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run in parallel processes out of each
        // other's folder.
        folder = std::filesystem::temp_directory_path() /
                 ("k42-commands-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        Build();
        Open();
        // A fatal failure in SetUp makes gtest skip the test body, while TearDown still removes
        // the folder.
        ASSERT_TRUE(RunUntilSynchronised());
    }
    void TearDown() override {
        // With the error_code overload a failed removal is dropped instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

// The bytes of each named command, pinned: the ECU acts on exactly these.
TEST_F(EcuCommands, NamedCallsSendTheirCommandBytes) {
    // Synchronising has already filled the record, so this count marks where the test's own
    // commands begin.
    const std::size_t before = ecu->Received().size();
    session->SwitchFuel();
    session->StartCalibration(CalibrationMode::AllInjectorsTogether);
    session->StopCalibration();
    session->StartCalibration(CalibrationMode::Single);
    session->TestInjectors(0x05);
    session->SetEcuPassword({1, 2, 3, 4});
    timers->RunFor(500);
    // Calibration uses one code, 0xF3, for start and stop; the argument tells them apart: 2 for
    // all injectors together, 1 for single, 0 for stop.
    const std::vector<sim::ReceivedCommand> expected = {{0xF2, {}},  {0xF3, {2}},    {0xF3, {0}},
                                                        {0xF3, {1}}, {0xF4, {0x05}}, {0xF7, {1, 2, 3, 4}}};
    std::vector<sim::ReceivedCommand> commands;
    // Codes below 0xF0 are dropped, because traffic the session sends by itself in the meantime
    // would upset the exact comparison of order and arguments.
    for (std::size_t i = before; i < ecu->Received().size(); ++i)
        if (ecu->Received()[i].code >= 0xF0) commands.push_back(ecu->Received()[i]);
    EXPECT_EQ(commands, expected);
}

TEST_F(EcuCommands, FactoryResetIsSentAndEverythingIsReadAgain) {
    session->FactoryReset();
    // Checked before simulated time runs on: the mask is cleared by the call itself, so the wait
    // below cannot succeed on sections read before the reset.
    EXPECT_EQ(session->sectionMask(), 0u);
    ASSERT_TRUE(RunUntilSynchronised());
    EXPECT_NE(std::find(ecu->Received().begin(), ecu->Received().end(), sim::ReceivedCommand{0xF0, {}}),
              ecu->Received().end());
}

TEST_F(EcuCommands, LoadingKeepsABackupFirstAndWithoutOneSendsNothing) {
    // An independent copy that differs from the ECU in one field, so the load has something to
    // write.
    EcuSections file = session->workImage();
    file.recordA.Set(RecordA::correctionRatio, 120);

    // ConfigData is a file here: no backup can be written, so nothing of the file goes out.
    std::ofstream(folder / "ConfigData") << "in the way";
    const ConfigLoadResult refused = BackUpAndLoad(*session, folder, file);
    EXPECT_EQ(refused.start, ConfigLoadStart::BackupFailed);
    EXPECT_FALSE(refused.backup.error.empty());
    EXPECT_FALSE(session->flags().Test(LinkFlag::ConfigDownload));
    // The flag alone would not show a delayed write, so time runs on before the write codes are
    // checked.
    timers->RunFor(1000);
    EXPECT_TRUE(WriteCodes().empty());

    // Removing the blocking file is the only change between the two calls; their arguments are the
    // same.
    std::filesystem::remove(folder / "ConfigData");
    const ConfigLoadResult loaded = BackUpAndLoad(*session, folder, file);
    ASSERT_EQ(loaded.start, ConfigLoadStart::Started);
    EXPECT_TRUE(std::filesystem::is_regular_file(loaded.backup.path));
    // Started only means that the download has begun. The flag clears when it is over, and the
    // time limit keeps a stuck download from hanging the test.
    ASSERT_TRUE(timers->RunUntil([&] { return !session->flags().Test(LinkFlag::ConfigDownload); }, 30'000));
    EXPECT_EQ(HeldBy(*ecu).recordA.Get(RecordA::correctionRatio), 120);
}

TEST_F(EcuCommands, AFileIsJudgedOnceByVersionThenByItsBlocks) {
    const auto write = [&](const std::string& name, std::vector<std::uint8_t> bytes) {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    const EcuSections sections = session->workImage();
    const auto matching =
        write("same.r8d", EncodeConfigFile({kConfigFileMajor, kConfigFileMinor, 'A'}, sections));
    const auto minor =
        write("minor.r8d", EncodeConfigFile({kConfigFileMajor, kConfigFileMinor + 1, 'A'}, sections));
    const auto major = write("major.r8d", EncodeConfigFile({kConfigFileMajor + 1, 0, 'A'}, sections));
    auto cut = EncodeConfigFile({kConfigFileMajor, kConfigFileMinor, 'A'}, sections);
    // Half the file still contains the version but not complete blocks, which separates the two
    // judgements: the verdict is Matches and yet no blocks come back.
    cut.resize(cut.size() / 2);
    const auto shortFile = write("short.r8d", cut);

    const ConfigToLoad same = ReadConfigToLoad(matching);
    EXPECT_EQ(same.verdict, ConfigFileVersion::Matches);
    ASSERT_TRUE(same.blocks);
    EXPECT_EQ(*same.blocks, sections);
    const ConfigToLoad other = ReadConfigToLoad(minor);
    EXPECT_EQ(other.verdict, ConfigFileVersion::OtherMinor);
    EXPECT_TRUE(other.blocks) << "the caller decides about another minor version";
    // The verdict alone does not tell whether there are values to load: another minor version
    // still yields blocks, another major yields none. A caller has to look at both.
    const ConfigToLoad refused = ReadConfigToLoad(major);
    EXPECT_EQ(refused.verdict, ConfigFileVersion::OtherMajor);
    EXPECT_FALSE(refused.blocks);
    const ConfigToLoad damaged = ReadConfigToLoad(shortFile);
    EXPECT_EQ(damaged.verdict, ConfigFileVersion::Matches);
    EXPECT_FALSE(damaged.blocks);
    const ConfigToLoad missing = ReadConfigToLoad(folder / "none.r8d");
    EXPECT_FALSE(missing.read());
    EXPECT_EQ(missing.readError, FileReadError::Missing);
}

}  // namespace
}  // namespace k42::test
