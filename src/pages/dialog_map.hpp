#pragma once

#include <QWidget>

namespace k42::pages {

// The MAP table page of the main window's tab control (template 131).
class DialogMap : public QWidget {
    Q_OBJECT
public:
    explicit DialogMap(QWidget* parent);
};

}  // namespace k42::pages
