/*
 * Builds reports from a sample job, prints them to PDF in a temporary folder, reads the text back
 * and looks for the words that must be there. A global test environment keeps the Qt application
 * alive around the tests. The largest test runs one word list over the English and the Chinese
 * language file, taking its labels from the language just loaded, so the same list fits both. The
 * other tests look at a path that cannot be written and at the report's HTML, with its escaping
 * and grid colours.
 */
#include "report/job_report_pdf.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <filesystem>
#include <memory>
#include <tuple>

#include "calib/report_language.hpp"
#include "files/language_texts.hpp"
#include "support/job_report_sample.hpp"
#include "support/pdf_text.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

// Fonts need the GUI application, on the offscreen platform the test main chooses.
class GuiEnvironment final : public testing::Environment {
  public:
    // The application is made here and not in the constructor, because the environment object
    // already exists during static initialisation, before main has run.
    void SetUp() override { application_ = std::make_unique<QGuiApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

  private:
    // QGuiApplication keeps references to these arguments, so they must live as long as it does.
    // Declared before application_, they are also destroyed after it.
    int argc_ = 1;
    char name_[16] = "k42-report";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> application_;
};
// GoogleTest takes ownership of the environment and deletes it, so nothing here may. Registering
// it in a static initialiser puts it in place before the tests run.
[[maybe_unused]] testing::Environment* const kGui = testing::AddGlobalTestEnvironment(new GuiEnvironment);

// A language file that cannot be read fails the test but still returns a language built from empty
// values, so the missing result is never dereferenced. EXPECT is used because ASSERT cannot return
// from a function with a result.
ReportLanguage LanguageOfFile(const char* name) {
    const auto file =
        ReadConfiguratorLanguage(std::filesystem::path(K42_SOURCE_DIR) / "demo/workdir/Lang" / name);
    EXPECT_TRUE(file) << name;
    return ReportLanguageFrom(file ? file->values : decltype(file->values){});
}

// Words are compared without the line breaks and spaces a page's layout puts into its text.
QString Squeezed(QString text) {
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('\n'));
    return text;
}

TEST(JobReportPdf, ThePrintedTextHoldsTheVehicleTheEcuEveryChangeAndEveryCodeInBothLanguages) {
    test::TempFolder folder("k42-report-pdf");
    JobReportInput job = test::SampleJob();
    VehicleData vehicle;
    vehicle.make = "Škoda";
    vehicle.model = "Octavia";
    vehicle.engineCode = "CHPA";
    vehicle.injectorMake = "Valtek";
    vehicle.nozzleSize = "1.9 mm";
    vehicle.odometerKm = 123456;
    vehicle.customer = "Novák 2026/118";
    job.vehicle = vehicle;
    // A list and a check box changed too: 3 to 4 cylinders, hot start switched on.
    const ParameterField& cylinders = *FindField(ParameterRecord::A, 0);
    const ParameterField& hotStart = *FindField(ParameterRecord::D, 13);
    // The tuples hold pointers into the job, so the writes reach the job itself. The previous
    // state gets 7 and 0, the current one 15 and 2, which gives the report one change per field.
    for (auto [sections, count, start] :
         {std::tuple(&*job.previous, 7, 0), std::tuple(&*job.configuration, 15, 2)}) {
        SetStoredValue(cylinders, sections->recordA, sections->recordD, count);
        SetStoredValue(hotStart, sections->recordA, sections->recordD, start);
    }
    for (const char* file : {"English.lng", "Chinese.lng"}) {
        const ReportLanguage language = LanguageOfFile(file);
        const JobReport report = BuildJobReport(job, language);
        const QString path = QString::fromStdString((folder.path() / (std::string(file) + ".pdf")).string());
        // An empty string means success; any other result is the error text.
        ASSERT_EQ(report::WriteJobReportPdf(report, path), QString()) << file;
        const test::PdfText pdf = test::ReadPdfText(path);
        ASSERT_TRUE(pdf.error.isEmpty()) << pdf.error.toStdString();
        const QString text = Squeezed(pdf.text);
        // Both sides are squeezed, so a name wrapped over two lines still matches: "Gasworks &
        // Sons <Ltd>" is looked for as "Gasworks&Sons<Ltd>".
        const auto expect = [&](const std::string& word) {
            EXPECT_TRUE(text.contains(Squeezed(QString::fromStdString(word))))
                << file << ": \"" << word << "\" in\n"
                << pdf.text.toStdString();
        };
        const std::vector<std::string> words = {"VK42SMLTD00004242",
                                                "v3.1A",
                                                "v1.2",
                                                "P0171",
                                                "P0174",
                                                "Gasworks & Sons <Ltd>",
                                                language.words.title,
                                                language.diagnostics.ecuFirmware,
                                                language.FieldLabel(test::WorkingPressureField()),
                                                test::WorkingPressureField().text(120),
                                                language.words.map,
                                                "*201",
                                                language.words.make + ": Škoda",
                                                language.words.engineCode + ": CHPA",
                                                language.words.injectorMake + ": Valtek",
                                                language.words.nozzleSize + ": 1.9 mm",
                                                language.words.odometer + ": 123456 km",
                                                language.words.customer + ": Novák 2026/118",
                                                language.FieldValue(cylinders, 15),
                                                language.FieldValue(cylinders, 7),
                                                language.FieldValue(hotStart, 2),
                                                language.FieldValue(hotStart, 0)};
        for (const std::string& word : words) expect(word);
        if (std::string(file) != "Chinese.lng") continue;
        // These are looked for in the unsqueezed text, since "4 cylinders" with its space could
        // never occur in the squeezed one. The search is case-sensitive and also hits inside
        // words, so "On" at the start of a longer word would fail too.
        for (const char* english : {"4 cylinders", "3 cylinders", "On", "Off"})
            EXPECT_FALSE(pdf.text.contains(QString::fromLatin1(english))) << english << " in\n"
                                                                          << pdf.text.toStdString();
        expect("4缸");
        expect("有效");
    }
}

TEST(JobReportPdf, AFolderThatCannotTakeTheFileLeavesNothingAndSaysWhy) {
    test::TempFolder folder("k42-report-pdf");
    // The folder "missing" is never created, so the file cannot be opened for writing.
    const QString path = QString::fromStdString((folder.path() / "missing" / "report.pdf").string());
    const QString error = report::WriteJobReportPdf(BuildJobReport(test::SampleJob(), {}, {}), path);
    EXPECT_TRUE(error.startsWith(path)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

TEST(JobReportPdf, TextsAreEscapedAndGridsShadedFromWhiteToDarkGrey) {
    JobReport report;
    report.title = "<b>title</b>";
    ReportSection section;
    ReportGrid grid;
    grid.columns = {"1", "2", "3"};
    grid.rows = {"r"};
    // Values and texts run parallel, one entry per row and column. The third cell has no value, so
    // the shading spans 10 to 20.
    grid.values = {{10.0, 20.0, std::nullopt}};
    grid.texts = {{"10", "20", ""}};
    section.grid = grid;
    report.sections.push_back(section);
    const QString html = report::JobReportHtml(report);
    EXPECT_TRUE(html.contains("&lt;b&gt;title&lt;/b&gt;"));
    // The lowest value, 10, gets white with black digits, and the highest, 20, dark grey with
    // white digits, so the text stays readable at both ends.
    EXPECT_TRUE(html.contains("bgcolor=\"#ffffff\"><font color=\"#000000\">10<")) << html.toStdString();
    EXPECT_TRUE(html.contains("bgcolor=\"#464646\"><font color=\"#ffffff\">20<")) << html.toStdString();
}

}  // namespace
}  // namespace k42
