#pragma once

#include <QWidget>

namespace k42::pages {

// The temperature correction page of the main window's tab control (template 132).
class DialogFix : public QWidget {
    Q_OBJECT
public:
    explicit DialogFix(QWidget* parent);
};

}  // namespace k42::pages
