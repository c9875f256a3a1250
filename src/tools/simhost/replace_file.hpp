#pragma once

#include <string>
#include <string_view>

namespace k42::simhost {

// Replaces the file whole, so that readers never see half of it. The temporary file beside it is created
// new and exclusively under a name nobody can predict, readable by the user only, so a symlink planted in
// the folder is never written through; the rename then replaces the name itself, never what a symlink there
// points to. False when the file could not be written (the old one, if any, is left as it was).
bool ReplaceFile(const std::string& path, std::string_view content);

}  // namespace k42::simhost
