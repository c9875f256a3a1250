/*
 * Turns stop signals into an ordinary close of the window: the handler writes a byte to a socket
 * pair, and a notifier in the event loop reads it and closes the window. On Windows both functions
 * are empty.
 */
#include "updater/ui/close_on_stop_signals.hpp"

#include <QSocketNotifier>
#include <QWidget>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace k42 {

#ifndef _WIN32
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler only writes a byte; the window is closed from the event loop that reads it.
int signalSockets[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalSockets[1], &byte, 1);
}

}  // namespace

CloseOnStopSignals::CloseOnStopSignals(QWidget& window) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0) return;
    // A full socket must not block the handler; the bytes already waiting wake the loop anyway.
    fcntl(signalSockets[1], F_SETFL, O_NONBLOCK);
    notifier_ = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, &window, [&window] {
        char bytes[16];
        // Takes up to 16 waiting bytes at once, so a burst of signals leads to one close.
        [[maybe_unused]] const ssize_t taken = read(signalSockets[0], bytes, sizeof bytes);
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int stop : kStopSignals) sigaction(stop, &action, nullptr);
}

CloseOnStopSignals::~CloseOnStopSignals() {
    if (notifier_ == nullptr) return;
    // The default handling returns before the sockets close, so that no handler writes to a closed
    // descriptor.
    for (int stop : kStopSignals) signal(stop, SIG_DFL);
    delete notifier_;
    close(signalSockets[0]);
    close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}
#else
CloseOnStopSignals::CloseOnStopSignals(QWidget&) {}
CloseOnStopSignals::~CloseOnStopSignals() = default;
#endif

}  // namespace k42
