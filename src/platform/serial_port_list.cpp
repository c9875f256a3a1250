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

}  // namespace k42::platform
