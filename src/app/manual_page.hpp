#pragma once

#include <filesystem>
#include <string>

namespace k42::app {

// The manual's first page in the language the program speaks: Docs/zh for Chinese (also the built-in texts,
// which are Chinese), Docs/en for every other language. Where that page is missing, the other language's;
// where both are, the Docs folder itself, as the manual was always opened.
std::filesystem::path ManualPage(const std::filesystem::path& workingDirectory, const std::string& locale);

}  // namespace k42::app
