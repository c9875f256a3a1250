// Reflasher: the firmware updater.
#include <QApplication>
#include <QStringList>

#include "platform/qt_serial_line.hpp"
#include "tools/last_resort.hpp"
#include "updater/ui/reflasher_app.hpp"

int main(int argc, char** argv) {
    return k42::tools::RunWithLastResort("Reflasher", [&] {
        QApplication application(argc, argv);
        QApplication::setStyle(QStringLiteral("Fusion"));
        k42::platform::QtSerialLineFactory lines;
        k42::CReflasherApp reflasher(lines);
        return reflasher.Run(QApplication::arguments().mid(1));
    });
}
