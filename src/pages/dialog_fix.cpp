#include "pages/dialog_fix.hpp"

namespace k42::pages {

DialogFix::DialogFix(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("DialogFix")); }

}  // namespace k42::pages
