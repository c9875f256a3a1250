/*
 * Assembles one icon from a PNG resource per listed size, k42-48.png for 48.
 */
#include "icon/program_icon.hpp"

#include <array>

namespace k42 {

QIcon ProgramIcon() {
    constexpr std::array kSizes{16, 24, 32, 48, 64, 128, 256};
    QIcon icon;
    for (int size : kSizes) icon.addFile(QStringLiteral(":/icons/k42-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace k42
