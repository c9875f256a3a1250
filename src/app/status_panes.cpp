#include "app/status_panes.hpp"

namespace k42::app {

namespace {

constexpr int kPane1Width = 550;
constexpr int kPane0Reserve = 680;

}  // namespace

void SizeStatusPanes(const std::array<QLabel*, 3>& panes, int windowWidth, int templateWidth) {
    if (windowWidth >= templateWidth || templateWidth <= 0) {
        panes[0]->setFixedWidth(templateWidth - kPane0Reserve);
        panes[1]->setFixedWidth(kPane1Width);
        return;
    }
    const auto share = [&](int width) { return width * windowWidth / templateWidth; };
    panes[0]->setFixedWidth(share(templateWidth - kPane0Reserve));
    panes[1]->setFixedWidth(share(kPane1Width));
}

}  // namespace k42::app
