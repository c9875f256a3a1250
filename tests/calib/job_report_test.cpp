/*
 * Checks the job report from end to end: building it, wording it in a language and gathering its
 * input from a working folder. BuildJobReport turns a JobReportInput into headed sections with
 * tables and grids, and ReportTextLines flattens the report into lines that the tests search.
 * ReportLanguageFrom lays a language file's texts over built-in English words, so a missing or
 * empty text still prints. GatherJobReport starts from saved vehicle checks and finds the
 * configuration, previous configuration, workshop and library entry that go with them; its tests
 * write real files into temporary folders.
 */
#include "calib/job_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "calib/job_report_sources.hpp"
#include "calib/report_language.hpp"
#include "calib/vehicle_check_file.hpp"
#include "files/config_backup.hpp"
#include "files/config_file.hpp"
#include "files/config_library.hpp"
#include "files/language_keys.hpp"
#include "files/language_texts.hpp"
#include "files/settings_files.hpp"
#include "model/display_units.hpp"
#include "model/field_value_words.hpp"
#include "model/standard_configuration.hpp"
#include "support/job_report_sample.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

// Matches within a line, so a caller may give a value without its heading. A text expected to be
// absent must therefore not be part of another line.
bool Holds(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Returns a reference into the report, so the report must outlive it; callers keep it in a named
// variable. A missing heading throws, which GoogleTest reports as a failure of that test.
const ReportSection& Section(const JobReport& report, const std::string& heading) {
    for (const ReportSection& section : report.sections)
        if (section.heading == heading) return section;
    throw std::runtime_error("no section " + heading);
}

TEST(JobReport, HoldsTheVehicleTheEcuEveryChangeAndEveryCode) {
    const JobReport report = BuildJobReport(test::SampleJob(), {}, {});
    const auto lines = ReportTextLines(report);
    for (const char* text :
         {"Job report", "Workshop: Gasworks & Sons <Ltd>, 1 Depot Road, Leeds", "Date: 2026-12-18 12:00",
          "VK42SMLTD00004242", "ECU firmware: v3.1A", "ECU hardware: v1.2",
          "Differences from backup-2026-12-18-100000.r8d", "Stored codes: P0171", "Pending codes: P0174",
          "Stored codes: none", "Stored codes: gone P0171", "Monitors completed: Catalyst"})
        EXPECT_TRUE(Holds(lines, text)) << text;

    const ReportTable& settings = *Section(report, "Settings").table;
    const std::string label = EnglishFieldLabel(test::WorkingPressureField());
    std::size_t marked = 0;
    // Columns are label, present value and previous value, with "* " before the label of a changed
    // row. Marks are counted over all rows, so a stray mark on another setting fails too.
    for (std::size_t r = 0; r < settings.rows.size(); ++r) {
        marked += settings.marked[r] ? 1 : 0;
        if (settings.rows[r][0] != "* " + label) continue;
        EXPECT_TRUE(settings.marked[r]);
        EXPECT_EQ(settings.rows[r][1], test::WorkingPressureField().text(120));
        EXPECT_EQ(settings.rows[r][2], test::WorkingPressureField().text(100));
    }
    EXPECT_EQ(marked, 1u) << "only the working pressure changed";
    EXPECT_EQ(settings.rows.size(), units::ParameterFields().size());

    // Row 4, column 3 of the page's grid: the one changed cell, marked, and shaded darkest as the highest.
    const ReportGrid& map = *Section(report, "MAP table").grid;
    // The grid counts from 0 as [row][column], while setCell counts from 1 as (column, row).
    EXPECT_EQ(map.texts[3][2], "*201");
    EXPECT_TRUE(map.marked[3][2]);
    EXPECT_FALSE(map.marked[2][3]);
    // Row 3, column 4 keeps its sample value, 100 + 4 * 5 + 3 = 123. Swapped indexes would land on
    // the changed cell.
    EXPECT_EQ(map.texts[2][3], std::to_string(100 + 4 * 5 + 3));
}

TEST(JobReport, WithoutPreviousConfigurationChecksOrRecordingsSaysSo) {
    JobReportInput in = test::SampleJob();
    in.previous.reset();
    in.before.reset();
    const JobReport report = BuildJobReport(in, {}, {});
    const auto lines = ReportTextLines(report);
    EXPECT_TRUE(Holds(lines, ReportWords{}.noPrevious));
    EXPECT_TRUE(Holds(lines, ReportWords{}.noCheck));
    EXPECT_FALSE(Holds(lines, ReportWords{}.comparison)) << "no comparison with one check";
    EXPECT_EQ(Section(report, "Settings").table->header.size(), 2u);

    // The settings and the MAP both come from the configuration, so without it the report says so
    // and the MAP section goes too.
    in.configuration.reset();
    const auto bare = ReportTextLines(BuildJobReport(in, {}, {}));
    EXPECT_TRUE(Holds(bare, ReportWords{}.noConfiguration));
    EXPECT_FALSE(Holds(bare, ReportWords{}.map));
}

TEST(JobReport, TellsTheLibrarysVehicleDataAndTheStandardConfigurationItComparedWith) {
    JobReportInput in = test::SampleJob();
    VehicleData vehicle;
    vehicle.make = "Škoda";
    vehicle.model = "Octavia";
    vehicle.engineCode = "CHPA";
    vehicle.engineSize = "1.4 TSI";
    vehicle.cylinders = 4;
    vehicle.injectorMake = "Valtek";
    vehicle.reducerMake = "Tomasetto";
    vehicle.odometerKm = 123456;
    vehicle.customer = "Novák 2026/118";
    in.vehicle = vehicle;
    // Both are set together, as GatherJobReport does when it finds nothing else to compare with.
    // The last column then gets its own heading.
    in.previous = StandardConfiguration();
    in.previousIsStandard = true;
    const JobReport report = BuildJobReport(in, {}, {});
    const auto lines = ReportTextLines(report);
    for (const char* text : {"Make: Škoda", "Model: Octavia", "Engine code: CHPA", "Engine size: 1.4 TSI",
                             "Cylinders: 4", "Gas injectors: Valtek", "Reducer: Tomasetto",
                             "Odometer: 123456 km", "Customer reference: Novák 2026/118"})
        EXPECT_TRUE(Holds(lines, text)) << text;
    EXPECT_FALSE(Holds(lines, ReportWords{}.nozzleSize)) << "an item not known is left out";
    EXPECT_TRUE(Holds(lines, ReportWords{}.comparedWithStandard));
    EXPECT_EQ(Section(report, "Settings").table->header.back(), ReportWords{}.standardValue);
}

TEST(JobReport, RecordingsGiveTimesChangeOversAndTheMismatchGrid) {
    JobReportInput in = test::SampleJob();
    DriveSummary summary;
    // 65 s prints as 0:01:05, and 3725 s as 1:02:05 (3600 + 120 + 5). Of the three mode changes
    // two go to gas, and the last column expects 2.
    summary.petrolSeconds = 65;
    summary.gasSeconds = 3725;
    summary.changeOvers = {{60, FuelMode::Gas, 35}, {900, FuelMode::Petrol, 60}, {960, FuelMode::Gas, 61}};
    in.recordings = {{"drive.csv", summary}};
    // nullopt means not judged, which differs from a mismatch of 0. Column 2, row 5 comes back as
    // texts[4][1], with -7.4 rounded to -7.
    in.mismatchByCell.assign(kMapCellCount, std::nullopt);
    in.mismatchByCell[MapCellIndex(2, 5)] = -7.4;
    const JobReport report = BuildJobReport(in, {}, {});
    const ReportTable& table = *Section(report, "Recordings").table;
    EXPECT_EQ(table.rows.at(0), (std::vector<std::string>{"drive.csv", "0:01:05", "1:02:05", "2"}));
    const ReportGrid& grid = *Section(report, ReportWords{}.mismatch).grid;
    EXPECT_TRUE(grid.magnitudeShade);
    EXPECT_EQ(grid.texts[4][1], "-7");
    EXPECT_FALSE(grid.values[0][0]) << "a cell not judged stays empty";
}

TEST(JobReportLanguage, TakesTheFilesWordsAndPageLabelsWithoutMarksOrColons) {
    // The label has an "&" before its shortcut letter and a full-width colon at its end. Both must
    // go, while the letter and its brackets stay. The list has no text for the field at offset 1,
    // so that label falls back to English.
    const ParameterField& field = test::WorkingPressureField();
    std::vector<std::pair<std::string_view, std::string>> values = {{"ReportTitle", "施工报告"},
                                                                    {"DiagStored", "存储故障码"},
                                                                    {"DiagMonCatalyst", "催化器"},
                                                                    {"ReportDate", ""},
                                                                    {field.labelKey, "工作压力(&P)："}};
    const ReportLanguage language = ReportLanguageFrom(values);
    EXPECT_EQ(language.words.title, "施工报告");
    EXPECT_EQ(language.words.date, "Date") << "an empty value keeps the built-in word";
    EXPECT_EQ(language.diagnostics.stored, "存储故障码");
    EXPECT_EQ(language.diagnostics.monitors[static_cast<std::size_t>(ObdMonitor::Catalyst)], "催化器");
    EXPECT_EQ(language.FieldLabel(field), "工作压力(P)");
    EXPECT_EQ(language.FieldLabel(*FindField(ParameterRecord::A, 1)), "Fuel type") << "no text: English";
}

// Uses EXPECT_TRUE because ASSERT_TRUE can't stand in a function that returns a value. After a
// failed read it goes on with an empty list, which gives the built-in words, and does not
// dereference the missing result.
ReportLanguage LanguageOfFile(const char* name) {
    const auto file =
        ReadConfiguratorLanguage(std::filesystem::path(K42_SOURCE_DIR) / "demo/workdir/Lang" / name);
    EXPECT_TRUE(file) << name;
    return ReportLanguageFrom(file ? file->values : decltype(file->values){});
}

// Values are worded as the parameter page words them, so a Chinese report holds no English value word.
TEST(JobReportLanguage, ValuesTakeThePagesWordsInEachLanguage) {
    const ReportLanguage english = LanguageOfFile("English.lng");
    const ReportLanguage chinese = LanguageOfFile("Chinese.lng");
    // -128 to 255 takes in each value a byte can hold, signed or unsigned, so the test needn't
    // know how a field is coded.
    for (const ParameterField& field : ParameterFields())
        for (int stored = -128; stored <= 255; ++stored) {
            const FieldValueWord word = ValueWord(field, stored);
            // Just the Entry wording must have its key in both files; the cases below compare
            // finished texts for the other kinds as well.
            if (word.wording != ValueWording::Entry) continue;
            EXPECT_TRUE(english.valueWords.contains(word.key)) << word.key;
            EXPECT_TRUE(chinese.valueWords.contains(word.key)) << word.key;
            EXPECT_EQ(english.FieldValue(field, stored), field.text(stored)) << word.key;
        }
    struct Case {
        std::size_t offset;
        int stored;
        const char* text;
    };
    // Offset 0 shows two outcomes: 15 has a word of its own, while 3 has none and prints as a code
    // with its number. Offset 8 prints the plain number.
    for (const Case& c : {Case{0, 15, "4缸"}, Case{12, 1, "有效"}, Case{2, 1, "分组喷射"},
                          Case{0, 3, "代码 3"}, Case{1, 1, "LPG"}, Case{8, 120, "120"}})
        EXPECT_EQ(chinese.FieldValue(*FindField(ParameterRecord::A, c.offset), c.stored), c.text) << c.text;
    EXPECT_EQ(english.FieldValue(*FindField(ParameterRecord::A, 0), 3), "code 3");
}

TEST(JobReportLanguage, EveryWordHasItsLanguageKey) {
    // A word added to ReportWordKeys without its key in LaterMessageKeys fails here by name.
    const auto keys = LaterMessageKeys();
    for (const auto& [key, member] : ReportWordKeys())
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
}

TEST(JobReportSources, LatestChecksAreOfTheVehicleCheckedLastInTheOrderTaken) {
    test::TempFolder folder("k42-report-checks");
    VehicleCheck check;
    check.vin = {ObdOutcome::Read, "VINOFCARA00000001"};
    // Saves the same check under another time and VIN. The VIN keeps its Read outcome, as just its
    // value is replaced.
    const auto save = [&](int hour, int minute, const std::string& vin) {
        check.time = {2026, 12, 18, hour, minute};
        check.vin.value = vin;
        return SaveVehicleCheck(folder.path(), check).path;
    };
    const auto a1 = save(9, 0, "VINOFCARA00000001");
    save(9, 30, "VINOFCARB00000002");
    const auto a2 = save(10, 0, "VINOFCARA00000001");
    const auto a3 = save(10, 0, "VINOFCARA00000001");  // same minute: "-2"
    // The year in its name would make it the newest if names alone decided. The unnamed stream
    // closes at the end of the statement, so the text is on disk before the folder is read.
    std::ofstream(folder.path() / "check-2099-01-01-0000.txt") << "not a check\n";
    // Car A has the newest check, so B's of 9:30 is passed over. By default at most two come back,
    // oldest first; a limit of 5 brings in a1 as well. A missing folder gives an empty list.
    EXPECT_EQ(LatestChecksOfOneVehicle(folder.path()), (std::vector<std::filesystem::path>{a2, a3}));
    EXPECT_EQ(LatestChecksOfOneVehicle(folder.path(), 5), (std::vector<std::filesystem::path>{a1, a2, a3}));
    EXPECT_TRUE(LatestChecksOfOneVehicle(folder.path() / "missing").empty());
}

TEST(JobReportSources, GathersTheConfigurationBesideTheCheckTheBackupBeforeItAndTheWorkshop) {
    test::TempFolder folder("k42-report-sources");
    const JobReportInput sample = test::SampleJob();
    const WorkshopDetails workshop{"Gasworks", "1 Depot Road\nLeeds"};
    ASSERT_TRUE(workshop.Write(folder.path() / kWorkshopFile).ok());
    const auto checks = folder.path() / "ConfigData" / "Checks";
    std::filesystem::create_directories(checks);
    ASSERT_TRUE(
        WriteFileBytes(checks / "job.r8d", EncodeConfigFile({3, 1, 'A'}, *sample.configuration)).ok());
    VehicleCheck after = *sample.after;
    // A bare file name, looked up in the folder that holds the check.
    after.ecuConfiguration = "job.r8d";
    const auto afterPath = SaveVehicleCheck(checks, after).path;
    const auto beforePath = SaveVehicleCheck(checks, *sample.before).path;
    const BackupResult early =
        WriteConfigBackup(folder.path(), {2026, 12, 18, 10, 0, 0}, {3, 1, 'A'}, *sample.previous);
    ASSERT_TRUE(early.error.empty()) << early.error;
    // Differs from the earlier backup in one cell, so the comparison below can tell which was
    // picked: 10:00 lies before the check, 12:30 after it.
    EcuSections later = *sample.previous;
    later.map.setCell(1, 1, 7);
    ASSERT_TRUE(
        WriteConfigBackup(folder.path(), {2026, 12, 18, 12, 30, 0}, {3, 1, 'A'}, later).error.empty());

    JobReportSources sources;
    sources.workingFolder = folder.path();
    sources.before = beforePath;
    sources.after = afterPath;
    const GatheredJobReport gathered = GatherJobReport(sources);
    ASSERT_TRUE(gathered.input) << gathered.error;
    EXPECT_EQ(gathered.input->workshopName, "Gasworks");
    EXPECT_EQ(gathered.input->workshopAddress, "1 Depot Road\nLeeds");
    EXPECT_EQ(gathered.input->configuration, sample.configuration);
    EXPECT_EQ(gathered.input->previous, sample.previous)
        << "the backup written after the check is passed over";
    EXPECT_EQ(gathered.input->ecuHardware, "v1.2");

    struct Case {
        const char* what;
        std::function<void(JobReportSources&)> change;
        std::string error;
    };
    std::ofstream(folder.path() / "foreign.r8d") << "x";
    // Each case changes one source of a set that has just worked, so the refusal must come from
    // that change. The expected text is a part of the message and names the file.
    const std::vector<Case> cases = {
        {"a missing check", [&](auto& s) { s.before = folder.path() / "none.txt"; }, "none.txt"},
        {"a foreign configuration", [&](auto& s) { s.configuration = folder.path() / "foreign.r8d"; },
         "foreign.r8d: not a configuration file"},
        {"a missing previous", [&](auto& s) { s.previous = folder.path() / "gone.r8d"; }, "gone.r8d: the"},
        {"a foreign recording", [&](auto& s) { s.recordings = {folder.path() / "foreign.r8d"}; },
         "foreign.r8d: not a recording"},
    };
    for (const Case& c : cases) {
        JobReportSources refused = sources;
        c.change(refused);
        const GatheredJobReport result = GatherJobReport(refused);
        EXPECT_FALSE(result.input) << c.what;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.what << ": " << result.error;
    }
}

TEST(JobReportSources, TakesTheLibrarysEntryOfTheVinItsTiedBackupElseTheStandardConfiguration) {
    test::TempFolder folder("k42-report-library");
    const JobReportInput sample = test::SampleJob();
    const auto checks = folder.path() / "ConfigData" / "Checks";
    const auto afterPath = SaveVehicleCheck(checks, *sample.after).path;
    JobReportSources sources;
    sources.workingFolder = folder.path();
    sources.after = afterPath;

    // The folder holds neither a library nor a backup yet, so the standard configuration stands in
    // as the previous one.
    const GatheredJobReport bare = GatherJobReport(sources);
    ASSERT_TRUE(bare.input) << bare.error;
    EXPECT_FALSE(bare.input->vehicle) << "no library";
    EXPECT_TRUE(bare.input->previousIsStandard);
    EXPECT_EQ(bare.input->previous, StandardConfiguration());

    const auto configuration = EncodeConfigFile({3, 1, 'A'}, *sample.configuration);
    const BackupResult tied =
        WriteConfigBackup(folder.path(), {2026, 12, 18, 9, 0, 0}, {3, 1, 'A'}, *sample.previous);
    // A newer backup with one cell changed. Going by date alone would pick this one; the library
    // entry ties the vehicle to the 9:00 backup instead.
    EcuSections otherCar = *sample.previous;
    otherCar.map.setCell(1, 1, 9);
    ASSERT_TRUE(
        WriteConfigBackup(folder.path(), {2026, 12, 18, 10, 0, 0}, {3, 1, 'A'}, otherCar).error.empty());
    // Both entries hold the same configuration, and their VINs differ in the last digit, so the
    // VIN has to decide which one belongs to the check.
    VehicleData vehicle;
    vehicle.date = "2026-12-18 09:30";
    vehicle.firmware = "3.1A";
    vehicle.make = "Other";
    vehicle.vin = "VK42SMLTD00004241";
    ASSERT_TRUE(AddToLibrary(folder.path(), configuration, vehicle).entry);
    vehicle.make = "Škoda";
    // Must still match the check's upper-case VIN, so letter case can't count in the search.
    vehicle.vin = "vk42smltd00004242";  // typed by hand
    vehicle.backups = {tied.path.filename().string()};
    ASSERT_TRUE(AddToLibrary(folder.path(), configuration, vehicle).entry);

    const GatheredJobReport gathered = GatherJobReport(sources);
    ASSERT_TRUE(gathered.input) << gathered.error;
    ASSERT_TRUE(gathered.input->vehicle);
    EXPECT_EQ(gathered.input->vehicle->make, "Škoda");
    EXPECT_FALSE(gathered.input->previousIsStandard);
    EXPECT_EQ(gathered.input->previous, sample.previous) << "the vehicle's own backup, not the newer one";
    EXPECT_EQ(gathered.input->previousName, tied.path.filename().string());
}

}  // namespace
}  // namespace k42
