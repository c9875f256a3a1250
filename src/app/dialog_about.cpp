/*
 * Builds the About box: a picture painted in code on the left, and on the right the contact lines
 * above the working folder. The captions come from the language tables with built-in English as
 * the fallback, and the box deletes itself when closed.
 */
#include "app/dialog_about.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace k42::app {

namespace {

// Bitmap 169: a gas flame over the product code, drawn by us.
QPixmap AboutPicture() {
    QPixmap picture(96, 96);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath flame;
    // Two curves run from the tip at (48, 10) down to (48, 74) and back. Their control points
    // mirror each other about x = 48, as 78 and 18 do, which keeps the flame symmetrical; the core
    // follows the same rule.
    flame.moveTo(48, 10);
    flame.cubicTo(78, 40, 72, 70, 48, 74);
    flame.cubicTo(24, 70, 18, 40, 48, 10);
    painter.fillPath(flame, QColor(30, 110, 220));
    QPainterPath core;
    core.moveTo(48, 38);
    core.cubicTo(62, 54, 58, 68, 48, 70);
    core.cubicTo(38, 68, 34, 54, 48, 38);
    // Painted after the flame, since later fills cover earlier ones.
    painter.fillPath(core, QColor(140, 200, 255));
    painter.setPen(QColor(0, 0, 128));
    painter.setFont(QFont(painter.font().family(), 11, QFont::Bold));
    // The text band starts at y = 74, where the flame ends, and its height of 22 reaches the
    // bottom edge at 96.
    painter.drawText(QRect(0, 74, 96, 22), Qt::AlignCenter, QStringLiteral("K42"));
    return picture;
}

}  // namespace

DialogAbout::DialogAbout(QWidget* owner, const std::filesystem::path& workingFolder,
                         const LanguageTables& texts)
    : QDialog(owner) {
    setObjectName(QStringLiteral("DialogAbout"));
    setWindowTitle(texts.Named("AboutTitle", QStringLiteral("About")));
    // Needs the dialog to be created with new; a pointer kept to it is invalid once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("169"));
    picture->setPixmap(AboutPicture());
    auto* lines = new QLabel(
        QStringLiteral("Vantor K42 3.1\n\nwww.vantor.example\n") +
            texts.Named("AboutTelephone", QStringLiteral("Tel:")) + QStringLiteral(" +86 000 0000 0042\n") +
            texts.Named("AboutFax", QStringLiteral("Fax:")) + QStringLiteral(" +86 000 0000 0043"),
        this);
    lines->setObjectName(QStringLiteral("Contact"));
    // Where this K42 keeps its files, so a fitter can find Dev.dat, the language files and ConfigData.
    auto* folder = new QLabel(texts.Named("AboutWorkingFolder", QStringLiteral("Working folder:")) +
                                  QLatin1Char('\n') + QString::fromStdString(workingFolder.string()),
                              this);
    folder->setObjectName(QStringLiteral("WorkingFolder"));
    // Lets the path be selected with the mouse and copied.
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* text = new QVBoxLayout;
    text->addWidget(lines);
    text->addWidget(folder);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(picture);
    layout->addLayout(text);
}

}  // namespace k42::app
