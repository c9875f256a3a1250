#pragma once

#include <QString>
#include <array>

namespace k42::pages {

// The titles and labels of the two Advanced-menu dialogs (language keys "60" .. "67"). They start as the
// dialogs' own texts; the language step replaces them, entry 3 is not used.
struct AdvancedTexts {
    std::array<QString, 8> entries = {
        QStringLiteral("喷轨参数设置"),
        QStringLiteral("喷轨最小开启时间(0.1ms)："),
        QStringLiteral("喷轨最大开启时间(0.1ms)："),
        QString(),
        QStringLiteral("燃油辅助喷射设置"),
        QStringLiteral("燃油辅助转速条件："),
        QStringLiteral("燃油辅助喷油时间(0.1ms)："),
        QStringLiteral("燃油辅助喷射量(0.1ms)："),
    };
    // How a control that cannot show the stored value on its steps tells that value ("%s" is the value).
    QString heldValueFormat = QStringLiteral("%s (held by the ECU)");
};

}  // namespace k42::pages
