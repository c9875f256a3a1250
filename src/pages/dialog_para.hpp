#pragma once

#include <QWidget>

namespace k42::pages {

// The parameter page of the main window's tab control (template 175).
class DialogPara : public QWidget {
    Q_OBJECT
public:
    explicit DialogPara(QWidget* parent);
};

}  // namespace k42::pages
