// File > Job report: the report of the job as a PDF, from the checks chosen, the configuration the
// configurator holds (else the one kept beside the after check) and the vehicle's previous configuration.
#include <cstdio>

#include "app/cr8_dlg.hpp"
#include "app/dialog_job_report.hpp"
#include "app/main_menu.hpp"
#include "calib/job_report_sources.hpp"
#include "calib/report_language.hpp"
#include "calib/vehicle_check_file.hpp"
#include "files/language_file.hpp"
#include "files/language_texts.hpp"
#include "look/file_choice.hpp"
#include "report/job_report_pdf.hpp"

namespace k42::app {
namespace {

// Puts the reason where the translated text has "%s", and at the end after a space when a language
// file's text lacks the marker, so the path or error is shown either way. Each "%s" in the text is
// replaced, not just the first.
QString WithReason(QString text, const QString& reason) {
    if (text.contains(QStringLiteral("%s"))) return text.replace(QStringLiteral("%s"), reason);
    return text + QStringLiteral(" ") + reason;
}

}  // namespace

// Runs the job report from choice to file. The dialog gives the two checks and the workshop
// details, GatherJobReport collects the input, the session may replace the configuration in it,
// and BuildJobReport and WriteJobReportPdf turn it into the PDF. Cancelling either the dialog or
// the file choice ends the run with no report and no message.
void CR8Dlg::OnReport() {
    const std::filesystem::path folder = platform_.workingDirectory;
    DialogJobReport::Texts texts;
    texts.title = tables_.Named("ReportDialogTitle", QStringLiteral("施工报告"));
    texts.before = tables_.Named("ReportBeforeChoice", QStringLiteral("施工前检查："));
    texts.after = tables_.Named("ReportAfterChoice", QStringLiteral("施工后检查："));
    texts.none = tables_.Named("ReportNoChoice", QStringLiteral("（无）"));
    texts.workshopName = tables_.Named("ReportWorkshopName", QStringLiteral("维修厂名称："));
    texts.workshopAddress = tables_.Named("ReportWorkshopAddress", QStringLiteral("维修厂地址："));
    texts.write = tables_.Named("ReportWriteButton", QStringLiteral("生成PDF..."));
    DialogJobReport dialog(folder / kVehicleCheckFolder, WorkshopDetails::Read(folder / kWorkshopFile), texts,
                           this);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString caption = texts.title;
    // The workshop details are written before a file is chosen, so they stay kept when the file
    // choice is cancelled. A failed write is shown and the report still goes on.
    if (const FileWriteResult kept = dialog.workshop().Write(folder / kWorkshopFile); !kept.ok())
        ShowMessage(
            WithReason(tables_.Named("ReportWorkshopNotKept", QStringLiteral("维修厂信息没有保存：%s")),
                       QString::fromStdString(kept.error))
                .toStdString(),
            caption.toStdString(), MessageIcon::Exclamation, MessageButtons::Ok);

    // Read once, so the time in the suggested file name and the date handed to the report agree.
    const LocalTime now = platform_.clock.Now();
    char name[48];
    // Zero padding keeps the names in time order in a folder: month 3, day 7 at 9:05 ends in
    // "-03-07-0905.pdf".
    std::snprintf(name, sizeof name, "report-%04d-%02d-%02d-%02d%02d.pdf", now.year, now.month, now.day,
                  now.hour, now.minute);
    const QStringList filters = {
        look::FileFilter(tables_.Named("ReportFiles", QStringLiteral("PDF文件")), QStringLiteral("*.pdf"))};
    // A chooser set in the platform takes the place of the file dialog; both start from the same
    // suggested path.
    const auto chosen = platform_.chooseReportFile
                            ? platform_.chooseReportFile(folder / name)
                            : look::ChooseFile(this, folder / name, filters, look::FileChoiceMode::Save);
    if (!chosen) return;

    JobReportSources sources;
    sources.workingFolder = folder;
    sources.before = dialog.beforeCheck();
    sources.after = dialog.afterCheck();
    sources.date = now;
    GatheredJobReport gathered = GatherJobReport(sources);
    // Holds the reason from gathering until a report is built; then the PDF writer's result
    // replaces it. Whichever is left decides the closing message, and empty means written.
    QString error = QString::fromStdString(gathered.error);
    if (gathered.input && session_->synchronised()) {
        // The ECU in front of the fitter is the job's: its configuration as the configurator holds it.
        gathered.input->configuration = session_->workImage();
        const FirmwareVersion& fw = session_->firmware();
        char version[16];
        std::snprintf(version, sizeof version, "v%d.%d%c", fw.major, fw.minor, fw.letter);
        gathered.input->ecuFirmware = version;
        std::snprintf(version, sizeof version, "v%d.%d", session_->hardware().major,
                      session_->hardware().minor);
        gathered.input->ecuHardware = version;
    }
    if (gathered.input) {
        const auto file =
            ReadConfiguratorLanguage(LanguageFilePath(folder, ReadLanguageSelection(folder).fileName));
        // Without a readable language file an empty set of values is passed. decltype only names
        // the type, so the absent file is not dereferenced.
        const ReportLanguage language = ReportLanguageFrom(file ? file->values : decltype(file->values){});
        const JobReport report = BuildJobReport(*gathered.input, language);
        error = report::WriteJobReportPdf(report, QString::fromStdString(chosen->string()));
    }
    const QString path = QString::fromStdString(chosen->string());
    if (error.isEmpty())
        ShowMessage(WithReason(tables_.Named("ReportWrittenText", QStringLiteral("报告已保存：%s")), path)
                        .toStdString(),
                    caption.toStdString(), MessageIcon::Information, MessageButtons::Ok);
    else
        ShowMessage(
            WithReason(tables_.Named("ReportNotWrittenText", QStringLiteral("报告没有保存：%s")), error)
                .toStdString(),
            caption.toStdString(), MessageIcon::Error, MessageButtons::Ok);
}

}  // namespace k42::app
