#pragma once

#include <gtest/gtest.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>
#include <QTimer>
#include <functional>

namespace k42::test {

// What a program's file dialog showed while it was open: its type list, its locale and how its list writes
// a file's modification date, with the date as the locale wants it written.
struct ShownFileDialog {
    bool seen = false;
    bool native = true;
    QStringList filters;
    QLocale locale;
    QString shownDate;
    QString localeDate;
};

// Runs `open`, which opens a modal file dialog, reads the dialog once its list holds a dated file of its
// folder, then cancels it. A dialog whose folder shows no dated file in time is read as it is.
inline ShownFileDialog WhileFileDialogOpen(const std::function<void()>& open) {
    ShownFileDialog shown;
    QDeadlineTimer deadline(10000);
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        auto* files = dialog->findChild<QFileSystemModel*>();
        if (!files) return;
        const QModelIndex folder = files->index(dialog->directory().absolutePath());
        QModelIndex dated;
        for (int row = 0; row < files->rowCount(folder) && !dated.isValid(); ++row) {
            const QModelIndex entry = files->index(row, 3, folder);
            if (!files->isDir(entry) && files->lastModified(entry).isValid()) dated = entry;
        }
        if (!dated.isValid() && !deadline.hasExpired()) return;
        shown.seen = true;
        shown.native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
        shown.filters = dialog->nameFilters();
        shown.locale = dialog->locale();
        if (dated.isValid()) {
            QAbstractProxyModel* proxy = dialog->proxyModel();
            shown.shownDate = (proxy ? proxy->mapFromSource(dated) : dated).data().toString();
            shown.localeDate = dialog->locale().toString(files->lastModified(dated), QLocale::ShortFormat);
        }
        poll.stop();
        dialog->reject();
    });
    poll.start();
    open();
    return shown;
}

}  // namespace k42::test
