#include "pages/dialog_map.hpp"

namespace k42::pages {

DialogMap::DialogMap(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("DialogMap")); }

}  // namespace k42::pages
