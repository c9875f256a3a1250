#pragma once

#include <QApplication>

namespace k42::test {

// The one QApplication of a UI test program, created on first use and kept until the program ends.
inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "k42-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace k42::test
