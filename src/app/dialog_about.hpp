#pragma once

#include <QDialog>

namespace k42::app {

// The About box: our picture and the maker's contact lines. Every About command opens another one.
class DialogAbout : public QDialog {
    Q_OBJECT
public:
    explicit DialogAbout(QWidget* owner);
};

}  // namespace k42::app
