#include "timer/serial_port_list.h"

#include <QSerialPortInfo>

#include "timer/serial_port_text.h"

namespace {

QString opening_name(const QSerialPortInfo& info) {
#ifdef Q_OS_WIN
    return info.portName();
#else
    return info.systemLocation();
#endif
}

}  // namespace

std::vector<std::string> serial_port_entries() {
    std::vector<std::string> entries;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        entries.push_back(
            serial_port_entry(opening_name(info).toStdString(), info.description().toStdString()));
    }
    return entries;
}
