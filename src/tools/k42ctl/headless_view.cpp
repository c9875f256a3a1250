#include "headless_view.hpp"

#include <iostream>

namespace k42::ctl {

// Questions are answered No: k42ctl never starts the firmware updater on its own.
MessageAnswer HeadlessView::Tell(const LinkNotice& notice) {
    const MessageAnswer answer = Print(WordLinkNotice(messages_, notice));
    onNotice(notice);
    return answer;
}

void HeadlessView::ConfigDownloadEnded(DownloadOutcome outcome, std::uint8_t code) {
    onDownloadEnded(outcome, code);
    Print(WordDownloadEnd(messages_, outcome, code));
}

MessageAnswer HeadlessView::Print(const WordedMessage& message) {
    std::cerr << "k42ctl: " << message.caption << ": " << message.text << std::endl;
    return SilentAnswer(message.buttons);
}

// The search goes on with the other ports; without an ECU elsewhere k42ctl ends with exit code 3.
void HeadlessView::ReportNoAccess(const std::string& port) {
    std::cerr << "k42ctl: cannot open " << port << ": no permission; " << kNoAccessHint << std::endl;
}

}  // namespace k42::ctl
