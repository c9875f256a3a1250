#include "pages/dialog_para.hpp"

namespace k42::pages {

DialogPara::DialogPara(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("DialogPara")); }

}  // namespace k42::pages
