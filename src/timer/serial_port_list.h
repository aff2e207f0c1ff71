#pragma once

#include <string>
#include <vector>

// The system's serial ports as the port list shows them, "{device} - {description}", in the
// order the system reports them; device is the name that opens the port ("COM3" on Windows,
// the device path such as "/dev/ttyUSB0" elsewhere).
std::vector<std::string> serial_port_entries();
