#pragma once

#include <QString>
#include <string>

namespace k42 {

// 8-bit texts of the working directory's files (language values, the firmware version line): UTF-8 when the
// bytes are valid UTF-8, otherwise GB18030, which covers the Chinese code page the files were written in.
QString DecodeFileText(const std::string& bytes);

}  // namespace k42
