// k42ctl's OBD commands against obdsim over a real pseudo-terminal, both started as the programs they are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <filesystem>
#include <fstream>

#include "support/e2e_programs.hpp"
#include "support/pdf_text.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

// Runs k42ctl's obd commands as a child process against the obdsim simulator and checks exit
// codes, output, kept files and the simulator's own counters. The fixture prepares a folder with
// the link and a description file, Ecod.dat, which k42ctl uses to describe the codes it lists. A
// test starts obdsim with the adapter and vehicle it needs, runs commands through Obd and asks
// Dump for what the vehicle did. The variants of adapters reuse the fixture through a
// parameterised test. Commands that work on kept checks alone go to RunBuiltProgram directly,
// without an OBD port.
class K42ctlOnObdsim : public testing::Test {
  protected:
    K42ctlOnObdsim() {
        link = (folder / "obd.pty").string();
        // Code page 936, as the description files were written; the P0301 line holds a longer code.
        std::ofstream(folder / "Ecod.dat", std::ios::binary)
            << "P0133 O2 sensor slow (bank 1 sensor 1)\r\n"
            << "P0171 \xBB\xEC\xBA\xCF\xC6\xF8\xB9\xFD\xCF\xA1\r\n"  // 混合气过稀
            << "P03010 \xB5\xDA\x31\xB8\xD7\xCA\xA7\xBB\xF0\r\n";    // 第1缸失火
    }
    ~K42ctlOnObdsim() override { obdsim.Stop(); }

    void StartObdsim(const QStringList& options) { ASSERT_TRUE(obdsim.Start(link, options)); }
    // Puts "obd" and its port in front, so options such as --timeout or --json can come before or
    // after the command name. The fixture's folder is passed on because Ecod.dat and the
    // ConfigData written by the checks are there.
    ProgramRun Obd(const QStringList& arguments) {
        return RunBuiltProgram("k42ctl",
                               QStringList{"obd", "--obd-port", QString::fromStdString(link)} + arguments,
                               folder, std::chrono::seconds(120));
    }
    QJsonObject Dump() { return obdsim.State(); }

    // Declared first and so destroyed last, after the simulator whose link lies in it.
    TempFolder folder{"k42ctl-obd"};
    std::string link;
    SimulatorProcess obdsim{"obdsim"};
};

TEST_F(K42ctlOnObdsim, CodesAreListedWithTheirDescriptionsThenCleared) {
    StartObdsim({"--stored", "P0133,P0301,C0123,U0100", "--pending", "P0171", "--slow", "120"});
    const ProgramRun codes = Obd({"codes"});
    ASSERT_EQ(codes.exitCode, 0) << codes.err.toStdString();
    // Stored codes come first, in the order given, then the pending one. C0123 and U0100 have no
    // line in Ecod.dat and end after the state. The P03010 line is matched to P0301 by its start
    // and shown whole, so its longer code stays visible. The Chinese text is read in code page 936
    // and printed as UTF-8.
    EXPECT_EQ(codes.out.toStdString(),
              "P0133 stored O2 sensor slow (bank 1 sensor 1)\nP0301 stored P03010 第1缸失火\nC0123 stored\n"
              "U0100 stored\nP0171 pending 混合气过稀\n");
    // The port that answered is remembered on the second line, behind an empty first one. The
    // exact comparison also rules out a line end after it.
    std::ifstream devDat(folder / "Dev.dat");
    const std::string remembered((std::istreambuf_iterator<char>(devDat)), std::istreambuf_iterator<char>());
    EXPECT_EQ(remembered, "\r\n" + link);

    const ProgramRun clear = Obd({"clear"});
    ASSERT_EQ(clear.exitCode, 0) << clear.err.toStdString();
    EXPECT_EQ(clear.out.toStdString(), "");
    // The count comes from the simulator, so it shows that the clearing reached the vehicle, and
    // did so once.
    EXPECT_EQ(Dump()["clears"].toInt(), 1);
}

// Adapters as they are sold: each form of answer gives the same codes, and the engine's unit is the one read
// where two answer. A case per variant: each waits on its own simulator, so they run side by side.
class AdapterVariant : public K42ctlOnObdsim, public testing::WithParamInterface<QStringList> {};

TEST_P(AdapterVariant, ReadsTheSameCodesAndSpeed) {
    const QStringList& variant = GetParam();
    const std::string what = variant.join(' ').toStdString();
    // The variant's options are added to a common vehicle, so one expected text serves all the
    // parameters.
    StartObdsim(QStringList{"--stored", "P0133,P0171,P0300", "--rpm", "2000", "--time", "4000"} + variant);
    const ProgramRun codes = Obd({"codes"});
    EXPECT_EQ(codes.exitCode, 0) << what << ": " << codes.err.toStdString();
    EXPECT_EQ(codes.out.toStdString(),
              "P0133 stored O2 sensor slow (bank 1 sensor 1)\nP0171 stored 混合气过稀\nP0300 stored\n")
        << what;
    // Only the variants in which two units answer go on to the live data, to show whose engine
    // speed is taken.
    if (!variant.contains("--second-unit")) return;
    const ProgramRun live = Obd({"live", "--count", "2"});
    ASSERT_EQ(live.exitCode, 0) << what << ": " << live.err.toStdString();
    const QList<QByteArray> lines = live.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << what;
    // Field 1 is the engine speed, after the milliseconds. The loop starts at 1 to skip the column
    // names.
    for (int i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].split(',')[1], "2000") << what;
}

// Single options show which form of answer breaks the reading, and the combinations cover forms
// that only cause trouble together, such as answers without spaces but with headers.
INSTANTIATE_TEST_SUITE_P(
    K42ctlOnObdsim, AdapterVariant,
    testing::Values(QStringList{"--echo-off"}, QStringList{"--headers-on"}, QStringList{"--spaces-off"},
                    QStringList{"--echo-off", "--spaces-off", "--headers-on", "--fixed-format"},
                    QStringList{"--spaces-off", "--fixed-format"}, QStringList{"--dpn-without-a"},
                    QStringList{"--second-unit"}, QStringList{"--non-can", "--second-unit", "--spaces-off"},
                    QStringList{"--two-banks", "--headers-on"}));

TEST_F(K42ctlOnObdsim, SlowKLineAdapterAnswersEveryRow) {
    StartObdsim({"--non-can", "--slow", "250", "--rpm", "2000", "--time", "4000"});
    const ProgramRun live = Obd({"live", "--count", "3"});
    ASSERT_EQ(live.exitCode, 0) << live.err.toStdString();
    const QList<QByteArray> lines = live.out.trimmed().split('\n');
    // The column names and three rows.
    ASSERT_EQ(lines.size(), 4);
    // A row whose answer was given up would not read 2000, so each row shows that the slow adapter
    // was waited for.
    for (int i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].split(',')[1], "2000") << lines[i].toStdString();
}

// An adapter pulled out after its start-up (the probe, "ATH1", "0100", "0113" and "ATDPN"): the clearing is
// not confirmed, the codes are not read, and --timeout ends the waits.
TEST_F(K42ctlOnObdsim, SilentAdapterNeitherClearsNorReadsAndTheTimeoutEndsTheWait) {
    StartObdsim({"--stored", "P0133", "--silent-after", "5"});
    // --timeout follows the command here and precedes it in the second run, so both places are
    // covered.
    const ProgramRun clear = Obd({"clear", "--timeout", "30"});
    // An unconfirmed clearing must not look like a success: the exit code is 1 and stderr says the
    // codes were not cleared.
    EXPECT_EQ(clear.exitCode, 1);
    EXPECT_EQ(clear.out.toStdString(), "");
    EXPECT_NE(clear.err.indexOf("not cleared"), -1) << clear.err.toStdString();
    EXPECT_NE(clear.err.indexOf("timed out after 30 s"), -1) << clear.err.toStdString();

    // A new simulator starts its count of answers afresh. The old one would already be silent at
    // the start-up.
    obdsim.Stop();
    StartObdsim({"--stored", "P0133", "--silent-after", "5"});
    const ProgramRun codes = Obd({"--timeout", "8", "codes"});
    EXPECT_EQ(codes.exitCode, 1);
    // Nothing is printed instead of an empty list, which could be taken for a car without codes.
    EXPECT_EQ(codes.out.toStdString(), "");
    EXPECT_NE(codes.err.indexOf("timed out after 8 s"), -1) << codes.err.toStdString();
    // Asks the simulator started second, which was only sent the reading.
    EXPECT_EQ(Dump()["clears"].toInt(), 0);
}

TEST_F(K42ctlOnObdsim, IsoVehicleWithNoiseGivesLiveRows) {
    StartObdsim({"--non-can", "--stored", "P0420", "--rpm", "2000", "--time", "4000", "--coolant", "90",
                 "--garbage-every", "7"});  // the code reading takes six replies, then noise
    // Run first, so that the codes are read before the noise sets in.
    const ProgramRun codes = Obd({"codes"});
    ASSERT_EQ(codes.exitCode, 0) << codes.err.toStdString();
    EXPECT_EQ(codes.out.toStdString(), "P0420 stored\n");

    const ProgramRun live = Obd({"live", "--count", "4"});
    ASSERT_EQ(live.exitCode, 0) << live.err.toStdString();
    const QList<QByteArray> lines = live.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "ms,rpm,coolant,shortTrim,longTrim,fuelStatus,throttle");
    int rowsAt2000 = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        // Has to be an ASSERT because fields[1] is read next.
        ASSERT_EQ(fields.size(), 7);
        // A reply spoiled by noise reads 0 for that row; it never reads another speed.
        EXPECT_TRUE(fields[1] == "2000" || fields[1] == "0") << lines[i].toStdString();
        if (fields[1] == "2000") ++rowsAt2000;
    }
    // The loop alone would also pass if every row read 0, so at least one row has to show the real
    // speed.
    EXPECT_GE(rowsAt2000, 1);
}

TEST_F(K42ctlOnObdsim, NoAdapterAndNoVehicleAreExitCodes3And4) {
    // The link exists only once the simulator has started, so this run finds no adapter.
    EXPECT_EQ(Obd({"codes"}).exitCode, 3);  // nothing behind the path yet
    StartObdsim({"--no-vehicle"});
    const ProgramRun run = Obd({"codes"});
    EXPECT_EQ(run.exitCode, 4);
    // The message names the request that got no answer from a vehicle, which tells this case from
    // a missing adapter.
    EXPECT_NE(run.err.indexOf("0100"), -1);
    EXPECT_EQ(Obd({"frobnicate"}).exitCode, 2);
}

// The job proven: a check before, the code cleared, the car driven until its monitors ran again, a check
// after; both kept in ConfigData/Checks and compared.
TEST_F(K42ctlOnObdsim, ChecksBeforeAndAfterTheJobAreKeptAndCompared) {
    // The monitors start incomplete and need time to run, so the first check finds them open and
    // the later one can find them completed.
    StartObdsim({"--stored", "P0171", "--rpm", "800", "--time", "2600", "--coolant", "90",
                 "--monitors-incomplete", "--monitor-seconds", "15"});
    const ProgramRun before = Obd({"check"});
    ASSERT_EQ(before.exitCode, 0) << before.err.toStdString();
    const std::string beforeText = before.out.toStdString();
    // The newline at the end of a pattern requires that the line ends there: "P0171\n" would not
    // match a list of two codes. The freeze frame's pattern is left open because more values
    // follow.
    for (const char* line : {"vin read VK42SMLTD00004242\n", "stored read P0171\n", "permanent read P0171\n",
                             "readiness read mil=on codes=1 ignition=spark\n",
                             "monitor catalyst incomplete\n", "freeze-frame P0171 fuel-status=02 "})
        EXPECT_NE(beforeText.find(line), std::string::npos) << line << " in\n" << beforeText;

    ASSERT_EQ(Obd({"clear"}).exitCode, 0);
    // Polls the simulator until four monitors have completed. The permanent code goes only after
    // that, so a check made right after the clearing would be too early.
    ASSERT_TRUE(WaitFor([&] { return Dump()["completedMonitors"].toInt() == 4; }, std::chrono::seconds(90)));
    const ProgramRun after = Obd({"--json", "check"});
    ASSERT_EQ(after.exitCode, 0) << after.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(after.out).object();
    // The same VIN as in the first check: both checks belong to one vehicle.
    EXPECT_EQ(json["vin"].toObject()["vin"].toString(), "VK42SMLTD00004242");
    EXPECT_TRUE(json["stored"].toObject()["codes"].toArray().isEmpty());
    EXPECT_TRUE(json["permanent"].toObject()["codes"].toArray().isEmpty()) << "gone once the monitors ran";
    EXPECT_FALSE(json["readiness"].toObject()["mil"].toBool());

    // Each run names the file it kept.
    const auto keptIn = [](const ProgramRun& run) {
        const std::string err = run.err.toStdString();
        const std::string mark = "the check is kept in ";
        const auto at = err.find(mark);
        return at == std::string::npos ? std::string()
                                       : err.substr(at + mark.size(), err.find('\n', at) - at - mark.size());
    };
    const std::vector<std::string> checks = {keptIn(before), keptIn(after)};
    // The default-constructed iterator is the end, so this counts the entries: two checks, two
    // files, neither replacing the other.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "ConfigData" / "Checks"), {}), 2);
    // Works on the two kept files without a port; the order of the arguments decides which is
    // before and which is after.
    const ProgramRun compare = RunBuiltProgram(
        "k42ctl", {"obd", "compare", QString::fromStdString(checks[0]), QString::fromStdString(checks[1])},
        folder, std::chrono::seconds(60));
    ASSERT_EQ(compare.exitCode, 0) << compare.err.toStdString();
    const std::string text = compare.out.toStdString();
    for (const char* line :
         {"stored codes gone: P0171\n", "permanent codes gone: P0171\n", "MIL on before, off after\n",
          "monitors completed: catalyst", "gone: P0171 freeze frame: fuel system closed loop (02)"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

    // The job report of the two checks kept last, in the folder's language (none chosen: English).
    const ProgramRun report =
        RunBuiltProgram("k42ctl", {"report", "--out", "job.pdf"}, folder, std::chrono::seconds(60));
    ASSERT_EQ(report.exitCode, 0) << report.err.toStdString();
    const PdfText pdf = ReadPdfText(QString::fromStdString((folder / "job.pdf").string()));
    ASSERT_TRUE(pdf.error.isEmpty()) << pdf.error.toStdString();
    // Spaces and line breaks are removed because text taken from a PDF need not keep them as
    // printed. The expected texts are therefore written without spaces as well.
    QString printed = pdf.text;
    printed.remove(QLatin1Char(' ')).remove(QLatin1Char('\n'));
    for (const char* text : {"VK42SMLTD00004242", "Storedcodes:P0171", "Storedcodes:none",
                             "Storedcodes:goneP0171", "Monitorscompleted:Catalyst", "FreezeframeofP0171"})
        EXPECT_TRUE(printed.contains(QString::fromLatin1(text))) << text << " in\n" << pdf.text.toStdString();
    // foreign.txt does not exist yet at this point, so this is the case of a missing file.
    EXPECT_EQ(RunBuiltProgram("k42ctl", {"report", "--check", "foreign.txt", "--out", "x.pdf"}, folder,
                              std::chrono::seconds(60))
                  .exitCode,
              5)
        << "a check that cannot be read";

    // Now the file exists but is no check: the same exit code 5, with a message that quotes the
    // offending line.
    std::ofstream(folder / "foreign.txt") << "[Config]\n";
    const ProgramRun refused =
        RunBuiltProgram("k42ctl", {"obd", "compare", "foreign.txt", QString::fromStdString(checks[1])},
                        folder, std::chrono::seconds(60));
    EXPECT_EQ(refused.exitCode, 5);
    EXPECT_NE(refused.err.toStdString().find("not a vehicle check (line 1: \"[Config]\")"), std::string::npos)
        << refused.err.toStdString();
}

TEST_F(K42ctlOnObdsim, ACarWithoutDiagnosticsSaysSoForEachItem) {
    StartObdsim({"--no-diagnostics"});
    const ProgramRun vin = Obd({"vin"});
    // Not supporting an item is an answer and no failure, so the exit code is 0 and the output
    // says so.
    EXPECT_EQ(vin.exitCode, 0) << vin.err.toStdString();
    EXPECT_EQ(vin.out.toStdString(), "VIN not supported by the vehicle\n");
    const ProgramRun readiness = Obd({"--json", "readiness"});
    EXPECT_EQ(readiness.exitCode, 0) << readiness.err.toStdString();
    // The whole output is compared: with --json the outcome stands alone, without readiness fields
    // that could be taken for values read.
    EXPECT_EQ(readiness.out.toStdString(), "{\"outcome\":\"not-supported\"}\n");
}

}  // namespace
}  // namespace k42::test
