/*
 * Lists the serial ports by device path and, outside Windows, keeps the list until a change in
 * /dev marks it stale.
 */
#include "platform/serial_port_list.hpp"

#include <QSerialPortInfo>
#include <algorithm>

namespace k42::platform {

std::vector<std::string> EnumerateSerialPorts() {
    std::vector<std::string> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) ports.push_back(info.systemLocation().toStdString());
    std::sort(ports.begin(), ports.end());
    return ports;
}

WatchedSerialPortList::WatchedSerialPortList(QObject* parent) : QObject(parent) {
#ifndef _WIN32
    watcher_.addPath(QStringLiteral("/dev"));
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { stale_ = true; });
#endif
}

// The reference is to the member itself: a later call that lists again changes what an earlier
// caller sees through it.
const std::vector<std::string>& WatchedSerialPortList::Ports() {
#ifdef _WIN32
    stale_ = true;  // no device folder to watch: list every time
#endif
    if (stale_) {
        ports_ = EnumerateSerialPorts();
        stale_ = false;
    }
    return ports_;
}

}  // namespace k42::platform
