#pragma once

#include <string>
#include <vector>

#include "timer/port_identity.h"

// The system's serial ports as the port list shows them, "{device} - {description}", in the
// order the system reports them; device is the name that opens the port ("COM3" on Windows,
// the device path such as "/dev/ttyUSB0" elsewhere).
std::vector<std::string> serial_port_entries();

// The system's serial ports with their adapters' identities.
std::vector<ListedPort> listed_serial_ports();

// True when the name opens something right now: a listed port, or a path that exists.
bool serial_port_present(const std::string& port_name, const std::vector<ListedPort>& listed);

// The identity of the adapter behind a port name (a symbolic link is followed); empty when the
// system does not list the port or tells nothing about it.
PortIdentity serial_port_identity(const std::string& port_name);
