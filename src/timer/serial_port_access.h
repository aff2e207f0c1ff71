#pragma once

#include <string>

// Asked after a port failed to open: true when the system refuses this user the device (on
// Linux the serial adapters belong to the dialout group, and a new operator's account is not in
// it). False elsewhere, and for any other reason (no such device, in use).
bool serial_port_refused_for_permission(const std::string& port_name);
