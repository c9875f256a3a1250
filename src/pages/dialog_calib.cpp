#include "pages/dialog_calib.hpp"

namespace k42::pages {

DialogCalib::DialogCalib(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("DialogCalib")); }

}  // namespace k42::pages
