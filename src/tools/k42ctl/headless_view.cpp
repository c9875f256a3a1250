#include "headless_view.hpp"

#include <iostream>

namespace k42::ctl {

// Questions are answered No: k42ctl never starts the firmware updater on its own.
MessageAnswer HeadlessView::ShowMessage(const std::string& text, const std::string& caption, MessageIcon,
                                        MessageButtons buttons) {
    std::cerr << "k42ctl: " << caption << ": " << text << std::endl;
    onMessage(text);
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

void HeadlessView::ShowWarning(const std::string& text, const std::string& caption) {
    std::cerr << "k42ctl: " << caption << ": " << text << std::endl;
}

}  // namespace k42::ctl
