/*
 * Picks the manual page to open by trying two language folders in an order set by the locale's
 * prefix.
 */
#include "app/manual_page.hpp"

#include <array>
#include <system_error>

namespace k42::app {

std::filesystem::path ManualPage(const std::filesystem::path& workingDirectory, const std::string& locale) {
    const std::filesystem::path docs = workingDirectory / "Docs";
    const bool chinese = locale.empty() || locale.starts_with("zh");
    const std::array<const char*, 2> order = chinese ? std::array{"zh", "en"} : std::array{"en", "zh"};
    for (const char* language : order) {
        const std::filesystem::path page = docs / language / "index.html";
        // With an error code, a path that cannot be examined counts as absent instead of throwing,
        // and the next language is tried.
        std::error_code error;
        if (std::filesystem::is_regular_file(page, error)) return page;
    }
    return docs;
}

}  // namespace k42::app
