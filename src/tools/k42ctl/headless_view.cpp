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

// The search goes on with the other ports; without an ECU elsewhere k42ctl ends with exit code 3.
void HeadlessView::ReportNoAccess(const std::string& port) {
    std::cerr << "k42ctl: cannot open " << port << ": no permission; " << kNoAccessHint << std::endl;
}

void HeadlessView::ShowWarning(const std::string& text, const std::string& caption) {
    std::cerr << "k42ctl: " << caption << ": " << text << std::endl;
}

}  // namespace k42::ctl
