/*
 * Asks Qt for the available ports and turns them into display entries or into ListedPort records.
 * The records feed the presence check and the identity lookup, which both match names through
 * find_listed_port. Each listing queries the system afresh, so two calls can differ when an
 * adapter is plugged in between them.
 */
#include "timer/serial_port_list.h"

#include <QFileInfo>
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

std::vector<ListedPort> listed_serial_ports() {
    std::vector<ListedPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ListedPort port{info.portName().toStdString(), info.systemLocation().toStdString(), {}};
        // Qt gives 0 for a missing identifier; leaving the optional empty instead keeps
        // recognisable() false for such a port.
        if (info.hasVendorIdentifier())
            port.identity.vendor_id = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            port.identity.product_id = info.productIdentifier();
        port.identity.serial_number = info.serialNumber().toStdString();
        ports.push_back(std::move(port));
    }
    return ports;
}

bool serial_port_present(const std::string& port_name, const std::vector<ListedPort>& listed) {
    // The file check covers links such as /dev/serial/by-id/..., which the listing does not name;
    // short names like "COM3" count only when listed.
    return find_listed_port(listed, port_name) != nullptr ||
           (port_name.starts_with('/') && QFileInfo::exists(QString::fromStdString(port_name)));
}

PortIdentity serial_port_identity(const std::string& port_name) {
    const std::vector<ListedPort> ports = listed_serial_ports();
    // The name is tried as given first, because a short name such as "ttyUSB0" would be resolved
    // below against the working directory.
    if (const ListedPort* port = find_listed_port(ports, port_name))
        return port->identity;
    // A stable name such as /dev/serial/by-id/... is a link to the listed device.
    const QString target = QFileInfo(QString::fromStdString(port_name)).canonicalFilePath();
    if (const ListedPort* port = find_listed_port(ports, target.toStdString()))
        return port->identity;
    // An empty identity is not recognisable(), so reconnect_target then stays with the lost name.
    return {};
}
