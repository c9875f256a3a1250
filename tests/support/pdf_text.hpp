#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace k42::test {

// The text of a PDF as poppler's pdftotext reads it (what a reader can search and copy); an empty text with
// the reason when pdftotext is missing or refuses the file.
struct PdfText {
    QString text;
    QString error;
};

inline PdfText ReadPdfText(const QString& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {{},
                QStringLiteral("pdftotext failed (poppler-utils installed?): ") +
                    QString::fromUtf8(process.readAllStandardError()) + process.errorString()};
    return {QString::fromUtf8(process.readAllStandardOutput()), {}};
}

}  // namespace k42::test
