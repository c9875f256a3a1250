// k42ctl against ecusim over a real pseudo-terminal, both started as the programs they are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "files/config_backup.hpp"
#include "files/config_file.hpp"
#include "files/installer_code.hpp"
#include "files/live_recording.hpp"
#include "support/e2e_programs.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

using namespace std::chrono_literals;

// Runs the built k42ctl as a child process against the ecusim simulator and checks its exit codes,
// its output, the files it leaves and the writes the simulator logged. A test starts ecusim with
// the behaviour it needs, runs commands through Ctl, with OnPort putting the port in front, and
// then asks ecusim what arrived. Tests edit configuration files by offset: 7 header bytes, recordA
// from 7, the MAP from 61, recordD from 241 to the end. The installer code store lies under
// XDG_CONFIG_HOME, not in the fixture's folder, so the tests that create it also remove it.
class K42ctlOnEcusim : public testing::Test {
  protected:
    K42ctlOnEcusim() { link = (folder / "ecu.pty").string(); }
    ~K42ctlOnEcusim() override { ecusim.Stop(); }

    // ASSERT_TRUE needs a function returning void, and a failure returns from this helper only:
    // the test body runs on.
    void StartEcusim(const QStringList& options) { ASSERT_TRUE(ecusim.Start(link, options)); }
    // Passing the fixture's folder is what puts k42ctl's ConfigData, and so its backups, under it,
    // where the backup test looks for them.
    ProgramRun Ctl(const QStringList& arguments) { return RunBuiltProgram("k42ctl", arguments, folder, 90s); }
    // The port goes in front of the command and its arguments, so a test can still add options
    // such as --password before the command: {"--password", "4711", "dump"} follows the link
    // unchanged.
    QStringList OnPort(QStringList arguments) {
        return QStringList{"--port", QString::fromStdString(link)} + arguments;
    }
    // The simulator's own state, dumped on request.
    QJsonObject EcuState() { return ecusim.State(); }
    // Every write and command the ECU received but the clock, as (code, data bytes).
    std::vector<std::vector<std::uint8_t>> EcuWrites() {
        std::vector<std::vector<std::uint8_t>> writes;
        // The log's order is kept, so tests can compare writes by position.
        for (const auto& entry : EcuState()["writes"].toArray()) {
            const QJsonObject write = entry.toObject();
            // Left out so that the size of the result counts the fields a load wrote. A test that
            // must also rule out the clock reads EcuState()["writes"] itself.
            if (write["code"].toInt() == 0xF9) continue;
            // The code becomes the first byte: code 0x85 with the data 45 gives {0x85, 45}.
            std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(write["code"].toInt())};
            for (const auto& b : write["data"].toArray())
                bytes.push_back(static_cast<std::uint8_t>(b.toInt()));
            writes.push_back(bytes);
        }
        return writes;
    }

    // Declared before the simulator and therefore destroyed after it: the link lies in this
    // folder.
    TempFolder folder{"k42ctl-e2e"};
    std::string link;
    SimulatorProcess ecusim{"ecusim"};
};

// A missing key gives an empty array and so an empty vector, which fails a comparison with a
// section of the file instead of passing unnoticed. An element that is not a number becomes 0.
std::vector<std::uint8_t> Numbers(const QJsonArray& array) {
    std::vector<std::uint8_t> bytes;
    for (const auto& v : array) bytes.push_back(static_cast<std::uint8_t>(v.toInt()));
    return bytes;
}

// The first dump is the reference for the saved file, and the edited file is the reference for the
// second dump, so save and load are each checked against something other than their own exit code.
TEST_F(K42ctlOnEcusim, DumpSaveLoadAndLiveOverANoisySplittingLine) {
    StartEcusim({"--noise", "--split"});

    const ProgramRun dump = Ctl(OnPort({"dump"}));
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    const QJsonObject before = QJsonDocument::fromJson(dump.out).object();
    EXPECT_EQ(before["fw"].toObject()["letter"].toString(), "A");
    // These sizes fit the file's offsets: recordA fills 7 to 26, the MAP's 180 bytes fill 61 to
    // 240, and recordD's 22 bytes start at 241.
    EXPECT_EQ(before["recordA"].toArray().size(), 20);
    EXPECT_EQ(before["recordD"].toArray().size(), 22);
    EXPECT_EQ(before["map"].toArray().size(), 180);

    const std::string saved = (folder / "car.r8d").string();
    ASSERT_EQ(Ctl(OnPort({"save", QString::fromStdString(saved)})).exitCode, 0);
    // The optional can be dereferenced because the save before it was asserted to succeed.
    auto file = *ReadFileBytes(saved);
    ASSERT_EQ(file.size(), kConfigFileSize);
    // The header starts with the firmware: 3, 1 and 'A' stand for the 3.1A that the restore test
    // finds in k42ctl's message.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 7),
              (std::vector<std::uint8_t>{3, 1, 'A', 13, 0, 10, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 7, file.begin() + 27),
              Numbers(before["recordA"].toArray()));

    // One edit in each of recordA, the MAP and recordD, so a single load has to write to all
    // three. The MAP cell is at 61 + 36 + 48 + 2 = 147: 36 bytes come before the cells, each
    // column takes 12, so four columns are skipped and index 2 is row 3.
    file[7 + 4] = 45;                 // change-over temperature
    file[61 + 36 + 12 * 4 + 2] = 99;  // a MAP cell of column 5
    file[241 + 3] = 140;              // working pressure
    // The edited copy gets its own name, which leaves the saved file as the ECU first gave it.
    const std::string changed = (folder / "changed.r8d").string();
    ASSERT_TRUE(WriteFileBytes(changed, file));
    const ProgramRun load = Ctl(OnPort({"load", QString::fromStdString(changed)}));
    EXPECT_EQ(load.exitCode, 0) << load.err.toStdString();

    // A fresh dump asks the ECU again, so the load's own report is not the only evidence that the
    // values arrived.
    const QJsonObject after = QJsonDocument::fromJson(Ctl(OnPort({"dump"})).out).object();
    EXPECT_EQ(Numbers(after["recordA"].toArray()),
              std::vector<std::uint8_t>(file.begin() + 7, file.begin() + 27));
    EXPECT_EQ(Numbers(after["map"].toArray()),
              std::vector<std::uint8_t>(file.begin() + 61, file.begin() + 241));
    // recordD runs to the end of the file, so this also fails if anything follows its 22 bytes.
    EXPECT_EQ(Numbers(after["recordD"].toArray()), std::vector<std::uint8_t>(file.begin() + 241, file.end()));

    const ProgramRun live = Ctl(OnPort({"live", "--count", "3"}));
    ASSERT_EQ(live.exitCode, 0);
    // Without trimmed() the newline at the end would give split() one more, empty line.
    const QList<QByteArray> lines = live.out.trimmed().split('\n');
    // The column names and three rows.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("ms,petrol1,"));
    EXPECT_EQ(lines[1].split(',').size(), 16);

    // In display units the rows are a recording's: the configurator's scope can open them.
    const ProgramRun display = Ctl(OnPort({"live", "--count", "3", "--units", "display"}));
    ASSERT_EQ(display.exitCode, 0);
    // The live output has the column names and the rows but not a recording's first line, so that
    // line is put in front before parsing.
    const RecordingRead asRecording =
        ParseRecording("K42 live recording,version 1\n" + display.out.toStdString());
    ASSERT_TRUE(asRecording.ok()) << display.out.toStdString();
    EXPECT_EQ(asRecording.trace.samples().size(), 3u);
    // Time counts from the first sample, so its value is exactly zero and needs no tolerance.
    EXPECT_EQ(asRecording.trace.samples()[0].seconds, 0.0);

    // The simulator's own record: exactly the three changed fields were written, once each.
    EXPECT_EQ(EcuWrites().size(), 3u);
}

// A recording carries the configuration of the ECU it was made on. That is what lets summary and
// fit work later from the file alone.
TEST_F(K42ctlOnEcusim, RecordsADriveWithTheConfigurationThenFitsAndSummarisesItAtTheDesk) {
    StartEcusim({"--sweep", "--gas-region", "1000-4000:0-20000:10"});
    const std::string recorded = (folder / "drive.csv").string();
    const ProgramRun live =
        Ctl(OnPort({"live", "--record", QString::fromStdString(recorded), "--count", "12"}));
    ASSERT_EQ(live.exitCode, 0) << live.err.toStdString();
    const RecordingRead read = ReadRecording(recorded);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.trace.samples().size(), 12u);
    // Has to be an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(read.configuration) << "the ECU's configuration heads the recording";
    // The MAP inside the recording is compared with a new dump from the same ECU, so the copy is
    // checked against its source.
    EXPECT_EQ(std::vector<std::uint8_t>(read.configuration->begin() + 61, read.configuration->begin() + 241),
              Numbers(QJsonDocument::fromJson(Ctl(OnPort({"dump"})).out).object()["map"].toArray()));
    EXPECT_GT(read.trace.samples().back().live.engineSpeed, 0) << "the vehicle's engine runs";
    // The same file again is never replaced.
    EXPECT_EQ(Ctl(OnPort({"live", "--record", QString::fromStdString(recorded), "--count", "1"})).exitCode,
              5);

    // No OnPort here or for the fits below: these commands are given a file and no port.
    const ProgramRun summary = Ctl({"summary", QString::fromStdString(recorded)});
    ASSERT_EQ(summary.exitCode, 0) << summary.err.toStdString();
    EXPECT_TRUE(summary.out.startsWith("petrol_s,")) << summary.out.toStdString();
    const std::string fitted = (folder / "fitted.r8d").string();
    const ProgramRun fit =
        Ctl({"fit", QString::fromStdString(recorded), "--out", QString::fromStdString(fitted)});
    ASSERT_EQ(fit.exitCode, 0) << fit.err.toStdString();
    EXPECT_TRUE(fit.out.startsWith("column,row,engine_speed_rpm,")) << fit.out.toStdString();
    // The whole file is compared, not just the MAP: with nothing to fit, the output must equal the
    // recorded configuration byte for byte.
    const auto written = ReadFileBytes(fitted);
    ASSERT_TRUE(written);
    EXPECT_EQ(std::vector<std::uint8_t>(written->begin(), written->end()),
              std::vector<std::uint8_t>(read.configuration->begin(), read.configuration->end()))
        << "a petrol drive alone moves no cell";

    const std::string foreign = (folder / "foreign.csv").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // k42ctl opens the file.
    std::ofstream(foreign) << "date,amount\n2026-01-01,12.5\n";
    const ProgramRun refused =
        Ctl({"fit", QString::fromStdString(foreign), "--out", QString::fromStdString(fitted)});
    // Exit code 5 is also what an existing recording gives above, so the message is checked as
    // well to show that the foreign input was the reason.
    EXPECT_EQ(refused.exitCode, 5);
    EXPECT_TRUE(refused.err.contains("not a K42 live recording")) << refused.err.toStdString();
}

// Four edited bytes must give exactly four writes. A field sent again because its answer came late
// or in pieces would show up as a fifth.
TEST_F(K42ctlOnEcusim, SlowEcuAnsweringInPiecesLoadsCompletelyWithOneWritePerField) {
    StartEcusim({"--reply-delay", "260", "--split", "--split-pieces", "3", "--split-gap", "40"});
    const std::string saved = (folder / "car.r8d").string();
    ASSERT_EQ(Ctl(OnPort({"save", QString::fromStdString(saved)})).exitCode, 0);
    auto file = *ReadFileBytes(saved);
    file[7 + 4] = 45;                 // change-over temperature
    file[7 + 8] = 120;                // correction ratio
    file[61 + 36 + 12 * 4 + 2] = 99;  // a MAP cell of column 5
    file[241 + 3] = 140;              // working pressure
    ASSERT_TRUE(WriteFileBytes(saved, file));
    const ProgramRun load = Ctl(OnPort({"load", QString::fromStdString(saved)}));
    EXPECT_EQ(load.exitCode, 0) << load.err.toStdString();
    // indexOf() gives -1 when the text is absent, so this requires that the load reports no
    // difference.
    EXPECT_EQ(load.err.indexOf("differs"), -1) << load.err.toStdString();
    const auto writes = EcuWrites();
    // An ASSERT because the lines below index up to writes[3].
    ASSERT_EQ(writes.size(), 4u);
    // The two recordA fields come first, in file order: offset 4 goes out as 0x85 and offset 8 as
    // 0x89, four codes apart like their offsets.
    EXPECT_EQ(writes[0], (std::vector<std::uint8_t>{0x85, 45}));
    EXPECT_EQ(writes[1], (std::vector<std::uint8_t>{0x89, 120}));
    // recordD's field is sent ahead of the MAP although it lies behind it in the file.
    EXPECT_EQ(writes[2], (std::vector<std::uint8_t>{0xB3, 140}));
    // Only the code of the MAP write is checked here. That a loaded cell arrives is covered by the
    // dump comparison in the first test.
    EXPECT_EQ(writes[3][0], 0xA7);
}

TEST_F(K42ctlOnEcusim, NewLevelSensorTypeLoadsWithTheVoltagesTheEcuPicks) {
    StartEcusim({});
    const std::string saved = (folder / "car.r8d").string();
    ASSERT_EQ(Ctl(OnPort({"save", QString::fromStdString(saved)})).exitCode, 0);
    auto file = *ReadFileBytes(saved);
    // The type is at offset 21 and the four bytes after it, 22 to 25, are set to 10, 20, 30 and
    // 40. The load must still count as complete, without reporting a difference.
    file[7 + 14] = 5;  // level sensor type
    for (int i = 0; i < 4; ++i) file[7 + 15 + i] = static_cast<std::uint8_t>(10 * (i + 1));
    ASSERT_TRUE(WriteFileBytes(saved, file));
    const ProgramRun load = Ctl(OnPort({"load", QString::fromStdString(saved)}));
    EXPECT_EQ(load.exitCode, 0) << load.err.toStdString();
    EXPECT_EQ(load.err.indexOf("differs"), -1) << load.err.toStdString();
    EXPECT_NE(load.err.indexOf("the ECU holds the file"), -1) << load.err.toStdString();
}

// The same ECU with out-of-range values: k42ctl saves the replacements the configurator makes and says how
// many fields it corrected, but the ECU keeps what it holds.
TEST_F(K42ctlOnEcusim, OutOfRangeValuesAreSavedReplacedWhileTheEcuKeepsItsOwn) {
    // The options address a section and an index in it, so recordA:5 lands at 7 + 5 in the file
    // and recordD:1 at 241 + 1.
    StartEcusim({"--set", "recordA:5=200", "--set", "recordA:9=0xF5", "--set", "recordA:10=0x01", "--set",
                 "recordD:1=80", "--set", "recordD:17=30"});
    const std::string saved = (folder / "car.r8d").string();
    const ProgramRun save = Ctl(OnPort({"save", QString::fromStdString(saved)}));
    // A save that had to correct values still succeeds; the corrections are only reported on
    // stderr.
    ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
    const auto file = *ReadFileBytes(saved);
    // The byte counts steps of 20 rpm: 75 * 20 = 1500.
    EXPECT_EQ(file[7 + 5], 75);  // switchRpm 200 -> 1500 rpm
    EXPECT_EQ(file[7 + 10], 0);  // correctionOffset 501 -> 0
    EXPECT_EQ(file[7 + 11], 0);
    // The limits depend on each other. 80 is not above the 200 the ECU holds for switchRpm, only
    // above the 75 that replaces it, so minGasRpm has to be judged against the corrected value and
    // becomes 75 too.
    EXPECT_EQ(file[241 + 1], 75);    // minGasRpm above switchRpm
    EXPECT_EQ(file[241 + 17], 100);  // idleDriveCorrection 30 -> 100
    EXPECT_NE(save.err.indexOf("out-of-range fields corrected in the file"), -1) << save.err.toStdString();
    EXPECT_TRUE(EcuWrites().empty()) << "a save only reads";
    // Reads the simulator's own section instead of a dump by k42ctl, so nothing k42ctl does to
    // values on the way can hide a change.
    const QJsonObject ecu = EcuState();
    EXPECT_EQ(Numbers(ecu["sections"].toObject()["recordA"].toArray())[5], 200)
        << "the ECU keeps its own value";
}

// Only load and restore change the ECU. The other commands send it requests and nothing else: no clock, no
// installer code stored on this PC as its password, no corrected value.
TEST_F(K42ctlOnEcusim, ReadingCommandsSendTheEcuNoWriteOrCommand) {
    // The value is out of range on purpose: a command that corrected it in the ECU would leave a
    // write in the log.
    StartEcusim({"--set", "recordA:5=200"});
    // XDG_CONFIG_HOME has to be set for the test run, since a path cannot be built from the null
    // that getenv() returns otherwise.
    const std::filesystem::path store =
        std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Vantor" / "K42.conf";
    std::filesystem::create_directories(store.parent_path());
    // A valid code is stored although the simulator has no password, so a command that sent it
    // would be noticed.
    std::ofstream(store) << "[General]\nID=" << ScrambleInstallerCode({'4', '7', '1', '1'}) << "\n";
    const QString saved = QString::fromStdString((folder / "car.r8d").string());
    // The order matters: save creates the file that diff then reads.
    for (const QStringList& command : {QStringList{"probe"}, QStringList{"dump"}, QStringList{"save", saved},
                                       QStringList{"diff", saved}, QStringList{"live", "--count", "2"}}) {
        const ProgramRun run = Ctl(OnPort(command));
        // 1 is allowed for diff: the ECU still holds 200 where the saved file has the corrected
        // 75, and differences give exit code 1.
        EXPECT_LE(run.exitCode, 1) << command.join(' ').toStdString() << ": " << run.err.toStdString();
        // The unfiltered log, because EcuWrites() would hide a clock write.
        EXPECT_TRUE(EcuState()["writes"].toArray().isEmpty()) << command.join(' ').toStdString();
    }
    // Other tests expect to find no stored code, and the fixture does not clean up outside its
    // folder.
    std::filesystem::remove(store);
    EXPECT_TRUE(EcuState()["password"].isNull()) << "the ECU was not locked to the installer code";
}

TEST_F(K42ctlOnEcusim, FirmwareVersionsAreJudgedByTheConfiguratorsRule) {
    struct Case {
        const char* fw;
        int exitCode;
        bool oldWarning;
    };
    // The cases sit on both sides of a limit: 2.3-7 passes silently while 2.3-6 is warned about,
    // yet still probed with exit code 0. 4.0 is refused with 4 and gets no warning about age.
    for (const Case& c : {Case{"4.0", 4, false}, Case{"2.3-7", 0, false}, Case{"2.4", 0, false},
                          Case{"2.3-6", 0, true}, Case{"2.2", 0, true}}) {
        StartEcusim({"--fw", c.fw});
        const ProgramRun probe = Ctl(OnPort({"probe"}));
        EXPECT_EQ(probe.exitCode, c.exitCode) << c.fw << ": " << probe.err.toStdString();
        EXPECT_EQ(probe.err.indexOf("old ECU firmware") != -1, c.oldWarning)
            << c.fw << ": " << probe.err.toStdString();
        // Each round starts the same simulator object on the same link, so the old process has to
        // end first.
        ecusim.Stop();
    }
}

TEST_F(K42ctlOnEcusim, RefusedFieldAndLockedEcuAreReportedByExitCode) {
    // 0x85 is the write code of recordA's offset 4, the byte edited at the end of this test.
    StartEcusim({"--refuse", "0x85", "--password", "4711"});
    const ProgramRun probe = Ctl(OnPort({"probe"}));
    ASSERT_EQ(probe.exitCode, 0);
    EXPECT_TRUE(QJsonDocument::fromJson(probe.out).object()["locked"].toBool());
    EXPECT_TRUE(EcuWrites().empty()) << "the probe sends no unlock attempt";
    // No password is given and no code is stored, so k42ctl has nothing to offer.
    const ProgramRun noCode = Ctl(OnPort({"dump"}));
    EXPECT_EQ(noCode.exitCode, 4);
    EXPECT_TRUE(EcuWrites().empty()) << "no code: no unlock attempt";
    // One attempt per run: a refused code is not followed by another (an empty one) before k42ctl ends.
    const ProgramRun wrongCode = Ctl(OnPort({"--password", "1234", "dump"}));
    EXPECT_EQ(wrongCode.exitCode, 4);
    // The code travels as its ASCII digits after 0xF6, and the comparison of the whole list also
    // proves there was no second attempt.
    EXPECT_EQ(EcuWrites(), (std::vector<std::vector<std::uint8_t>>{{0xF6, '1', '2', '3', '4'}}));
    for (const ProgramRun* run : {&noCode, &wrongCode}) {
        EXPECT_NE(run->err.indexOf("--password-file"), -1) << run->err.toStdString();
        EXPECT_NE(run->err.indexOf("K42_PASSWORD"), -1) << run->err.toStdString();
        // The trailing space matters: without it the search would also match the "--password-file"
        // required above.
        EXPECT_EQ(run->err.indexOf("--password "), -1) << "the least safe form is not recommended";
    }

    const std::string saved = (folder / "car.r8d").string();
    ASSERT_EQ(Ctl(OnPort({"--password", "4711", "save", QString::fromStdString(saved)})).exitCode, 0);
    auto file = *ReadFileBytes(saved);
    // Adding to the value just read makes sure the byte differs from the ECU's, so the load has to
    // try the write that the simulator refuses.
    file[7 + 4] = static_cast<std::uint8_t>(file[7 + 4] + 5);
    ASSERT_TRUE(WriteFileBytes(saved, file));
    const ProgramRun load = Ctl(OnPort({"--password", "4711", "load", QString::fromStdString(saved)}));
    // 1 and not 4: the ECU was unlocked, but a field was not taken, and the message names it.
    EXPECT_EQ(load.exitCode, 1);
    EXPECT_NE(load.err.indexOf("recordA.switchTemperature"), -1) << load.err.toStdString();
}

TEST_F(K42ctlOnEcusim, WithoutPasswordTheInstallerCodeStoredOnThisPcUnlocksTheEcu) {
    StartEcusim({"--password", "4711"});
    EXPECT_EQ(Ctl(OnPort({"dump"})).exitCode, 4) << "no code stored: locked";
    const std::filesystem::path store =
        std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Vantor" / "K42.conf";
    std::filesystem::create_directories(store.parent_path());

    // A store that is no store, a FIFO or a file of hundreds of megabytes (holding the right code at its
    // start), is neither waited on nor read: no code is offered, and k42ctl says why.
    ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0);
    const ProgramRun fifo = Ctl(OnPort({"dump"}));
    // Has to go before the next line: opening the FIFO for writing would block the test itself.
    std::filesystem::remove(store);
    std::ofstream(store) << "[General]\nID=" << ScrambleInstallerCode({'4', '7', '1', '1'}) << "\n";
    // Growing the file keeps its start, so the right code is still there. A k42ctl that read it
    // would unlock the ECU and end with 0 instead of 4.
    std::filesystem::resize_file(store, 300'000'000);
    const ProgramRun huge = Ctl(OnPort({"dump"}));
    std::filesystem::remove(store);
    for (const ProgramRun& run : {fifo, huge}) {
        EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
        EXPECT_NE(run.err.indexOf("no installer code is used"), -1) << run.err.toStdString();
    }

    // The same code in a store of ordinary size now works, which shows that the file's form and
    // not its contents was refused above.
    std::ofstream(store) << "[General]\nID=" << ScrambleInstallerCode({'4', '7', '1', '1'}) << "\n";
    const ProgramRun dump = Ctl(OnPort({"dump"}));
    std::filesystem::remove(store);
    EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
}

// Before a load the ECU's configuration is kept as a backup; a load whose backup cannot be written sends
// nothing; restore brings the latest backup back; diff tells the differences by exit code.
TEST_F(K42ctlOnEcusim, LoadKeepsABackupRestoreBringsItBackAndDiffTellsTheDifferences) {
    StartEcusim({"--reply-delay", "120", "--split"});
    const QString saved = QString::fromStdString((folder / "car.r8d").string());
    const QString changed = QString::fromStdString((folder / "changed.r8d").string());
    ASSERT_EQ(Ctl(OnPort({"save", saved})).exitCode, 0);
    // Kept untouched as the reference for the backup's contents further down.
    const auto original = *ReadFileBytes(saved.toStdString());
    auto file = original;
    file[7 + 4] = 45;                 // change-over temperature
    file[61 + 36 + 12 * 4 + 2] = 99;  // MAP row 3, column 5
    ASSERT_TRUE(WriteFileBytes(changed.toStdString(), file));

    EXPECT_EQ(Ctl(OnPort({"diff", saved})).exitCode, 0);
    const ProgramRun diff = Ctl(OnPort({"diff", changed}));
    EXPECT_EQ(diff.exitCode, 1) << diff.err.toStdString();
    // One line per difference, so two edits give two lines, each with the ECU's value on the left
    // and the file's on the right.
    const QList<QByteArray> lines = diff.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << diff.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Parameters: Temperature: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" -> 45")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("MAP table: row 3, column 5: ")) << lines[1].toStdString();
    // With two files diff needs no port, and uses the same exit codes: 0 for equal, 1 for
    // different, 5 for a file that cannot be read.
    EXPECT_EQ(Ctl({"diff", saved, saved}).exitCode, 0);
    EXPECT_EQ(Ctl({"diff", saved, changed}).exitCode, 1);
    EXPECT_EQ(Ctl({"diff", saved, QString::fromStdString((folder / "missing.r8d").string())}).exitCode, 5);

    // The backup folder's place is taken by a file: the load is refused before anything is written.
    std::filesystem::create_directories(folder / "ConfigData");
    // A regular file of that name keeps a folder from being created there.
    std::ofstream(folder / "ConfigData" / "Backup") << "x";
    const ProgramRun refused = Ctl(OnPort({"load", changed}));
    EXPECT_EQ(refused.exitCode, 5);
    EXPECT_NE(refused.err.indexOf("backup"), -1) << refused.err.toStdString();
    // Shows the order: the backup is written before the first field is sent, so its failure leaves
    // the ECU as it was.
    EXPECT_TRUE(EcuWrites().empty());
    std::filesystem::remove(folder / "ConfigData" / "Backup");

    // Fifty backups copied from another PC, named years ahead: the one the load keeps is still there after
    // the rotation, and restore takes it, not the copied one with the latest name.
    auto copied = original;
    // Marks the copies in the first MAP byte. Had restore taken one of them, the diff against the
    // saved file at the end would not give 0.
    copied[61] = 0xEE;
    std::filesystem::create_directories(BackupFolder(folder));
    // Day and hour are derived from i so that the names differ: i = 0 is 1 January, hour 0, and i
    // = 49 is day 1 + 2 = 3, hour 1.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(WriteFileBytes(
            BackupFolder(folder) / BackupFileName({2099, 1, 1 + i / 24, i % 24, 0, 0}, {3, 1, 'A'}), copied));
    const ProgramRun load = Ctl(OnPort({"load", changed}));
    ASSERT_EQ(load.exitCode, 0) << load.err.toStdString();
    const auto backups = ListBackups(folder);
    // The load's own backup makes 51 files, and the rotation has to bring them down to the limit
    // without removing the new one.
    ASSERT_EQ(backups.size(), kBackupsKept);
    EXPECT_EQ(*ReadFileBytes(backups.back()), original) << "the backup is what the ECU held, and the latest";
    EXPECT_NE(load.err.indexOf(QByteArray::fromStdString("kept in " + backups.back().string())), -1)
        << load.err.toStdString();
    EXPECT_EQ(Ctl(OnPort({"diff", changed})).exitCode, 0);

    // Given no file: restore has to find the load's backup by itself, despite the later dates in
    // the copies' names.
    const ProgramRun restore = Ctl(OnPort({"restore"}));
    ASSERT_EQ(restore.exitCode, 0) << restore.err.toStdString();
    EXPECT_NE(restore.err.indexOf(QByteArray::fromStdString("restoring the backup written on " +
                                                            SummarizeBackup(backups.back()).written +
                                                            " (ECU firmware 3.1A)")),
              -1)
        << restore.err.toStdString();
    EXPECT_EQ(Ctl(OnPort({"diff", saved})).exitCode, 0) << "the ECU holds its old configuration again";
    // The number of backups is still at the limit after a restore.
    EXPECT_EQ(ListBackups(folder).size(), kBackupsKept);
}

// FTDI's default timer with a driver that ignores the low-latency request: every answer comes up to 16 ms
// late and in one burst with the bytes around it.
TEST_F(K42ctlOnEcusim, DumpAndLoadThroughAUsbAdapterThatHoldsBytes16Ms) {
    StartEcusim({"--latency", "16"});
    const ProgramRun dump = Ctl(OnPort({"dump"}));
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(dump.out).object()["map"].toArray().size(), 180);

    const std::string saved = (folder / "car.r8d").string();
    ASSERT_EQ(Ctl(OnPort({"save", QString::fromStdString(saved)})).exitCode, 0);
    auto file = *ReadFileBytes(saved);
    file[7 + 4] = 45;  // change-over temperature
    ASSERT_TRUE(WriteFileBytes(saved, file));
    const ProgramRun load = Ctl(OnPort({"load", QString::fromStdString(saved)}));
    EXPECT_EQ(load.exitCode, 0) << load.err.toStdString();
    // The held-back answers must not lead to a repeated write: one edited byte, one entry.
    EXPECT_EQ(EcuWrites(), (std::vector<std::vector<std::uint8_t>>{{0x85, 45}}));
}

// As the configurator holds its port: a lock on the open terminal (and TIOCEXCL, which keeps out all but
// root).
TEST_F(K42ctlOnEcusim, APortAnotherProgramHoldsIsSaidToBeInUseByIt) {
    StartEcusim({});
    // O_NOCTTY keeps the terminal from becoming the test's controlling one, and O_CLOEXEC keeps
    // the descriptor, and with it the lock, out of the k42ctl started below.
    const int held = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the test.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ::ioctl(held, TIOCEXCL);
    const ProgramRun probe = Ctl(OnPort({"probe"}));
    ::close(held);
    EXPECT_EQ(probe.exitCode, 3);
    const std::string said = probe.err.toStdString();
    // The holder is this test process, so the expected text depends on the test binary being named
    // e2e_tests.
    EXPECT_NE(said.find("the port is in use by e2e_tests (process " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << said;
    EXPECT_EQ(Ctl(OnPort({"probe"})).exitCode, 0) << "free again once let go";
}

// No simulator is started here: 3 stands for a port that cannot be opened, 2 for an unknown
// command.
TEST_F(K42ctlOnEcusim, WithoutAnEcuTheCommandsSaySo) {
    EXPECT_EQ(Ctl({"--port", QString::fromStdString((folder / "missing").string()), "probe"}).exitCode, 3);
    EXPECT_EQ(Ctl({"frobnicate"}).exitCode, 2);
    // Neither the file nor a usable port is there. Getting 5 and not 3 shows that the file is
    // looked at before the port.
    EXPECT_EQ(Ctl({"--port", "/dev/null", "load", "nothing.r8d"}).exitCode, 5);
}

TEST_F(K42ctlOnEcusim, LibraryTakesTheEcusContentsAndTwoProgramsAddingAtOnceLoseNoEntry) {
    StartEcusim({"--split"});
    const QString workdir = QString::fromStdString(folder.path().string());
    const QString saved = QString::fromStdString((folder / "car.r8d").string());
    ASSERT_EQ(Ctl(OnPort({"save", saved})).exitCode, 0);

    // The make is outside ASCII and the notes hold a line break, so both have to survive the
    // command line, the library's storage and the JSON output.
    const ProgramRun added = Ctl(OnPort({"--workdir", workdir, "library", "add", "--from-ecu", "--make",
                                         QString::fromUtf8("大众"), "--notes", "line 1\nline 2", "--json"}));
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const QJsonObject entry = QJsonDocument::fromJson(added.out).object();
    EXPECT_EQ(entry["entry"].toString(), "entry-1");
    EXPECT_EQ(entry["make"].toString(), QString::fromUtf8("大众"));
    EXPECT_EQ(entry["notes"].toString(), "line 1\nline 2");
    EXPECT_TRUE(EcuWrites().empty()) << "taking the ECU's contents writes nothing to it";
    const QString exported = QString::fromStdString((folder / "exported.r8d").string());
    ASSERT_EQ(Ctl({"--workdir", workdir, "library", "export", "entry-1", exported}).exitCode, 0);
    // The saved file is known to exist, so an export that wrote nothing compares as an empty
    // optional and fails.
    EXPECT_EQ(ReadFileBytes(exported.toStdString()), ReadFileBytes(saved.toStdString()));

    constexpr int kEach = 8;
    // Captures the local strings by reference, which holds only because both threads are joined
    // before the test ends.
    const auto writer = [&](const QString& make) {
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(Ctl({"--workdir", workdir, "library", "add", saved, "--make", make, "--model",
                           QString::number(i)})
                          .exitCode,
                      0);
    };
    // Each thread starts its own k42ctl processes, so it is two programs and not two threads of
    // one that compete for the library.
    std::thread first(writer, "Opel");
    std::thread second(writer, "Fiat");
    first.join();
    second.join();
    for (const char* make : {"Opel", "Fiat"}) {
        const ProgramRun listed = Ctl({"--workdir", workdir, "library", "list", "--make", make, "--json"});
        ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
        const QJsonObject listing = QJsonDocument::fromJson(listed.out).object();
        // Filtering by make leaves out the entry taken from the ECU, so each list must hold
        // exactly the 8 its thread added. An entry overwritten by the other program would be
        // missing from one of them.
        EXPECT_EQ(listing["entries"].toArray().size(), kEach) << make;
        EXPECT_TRUE(listing["refused"].toArray().isEmpty());
    }
}

}  // namespace
}  // namespace k42::test
