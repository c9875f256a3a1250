#pragma once

#include <QWidget>

namespace k42::pages {

// The automatic calibration page of the main window's tab control (template 172).
class DialogCalib : public QWidget {
    Q_OBJECT
public:
    explicit DialogCalib(QWidget* parent);
};

}  // namespace k42::pages
