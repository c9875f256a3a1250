#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <string>
#include <vector>

namespace k42::platform {

// The serial ports the system lists, by device path, in a stable order. Pseudo-terminals are never listed:
// a simulator is reached by its path.
std::vector<std::string> EnumerateSerialPorts();

// The port list as the Port menu asks for it twice a second. Listing the ports walks every terminal device
// of the system, so the list is taken again only when the device folder has changed (an adapter plugged in
// or pulled), which the watcher reports at once.
//
// Thread: the UI thread.
class WatchedSerialPortList : public QObject {
    Q_OBJECT
public:
    explicit WatchedSerialPortList(QObject* parent = nullptr);
    const std::vector<std::string>& Ports();

private:
    QFileSystemWatcher watcher_;
    bool stale_ = true;
    std::vector<std::string> ports_;
};

}  // namespace k42::platform
