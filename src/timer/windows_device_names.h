#pragma once

#include <string>
#include <string_view>

#include "timer/port_identity.h"

// What Windows's device names tell about a serial port. Plain text rules, so they are the same
// on every system and tested everywhere.

// The adapter's identity from its device instance id: "USB\VID_0403&PID_6001\A6008isP" (a USB
// device with a serial number), "FTDIBUS\VID_0403+PID_6001+A6008ISPA\0000" (FTDI's own driver;
// its serial number carries the chip's port letter, so the two ports of a dual chip stay
// apart). A last part that Windows made up ("5&2A3F1C&0&2": the device has no serial number,
// or is one interface of a composite device) gives vendor and product without a serial number;
// anything else (a motherboard's port, "ACPI\PNP0501\1") gives nothing.
PortIdentity identity_from_device_instance_id(std::string_view instance_id);

// The port list's description from Device Manager's name for the port: "USB Serial Port
// (COM5)" is "USB Serial Port" beside "COM5".
std::string description_from_friendly_name(std::string_view friendly_name,
                                           std::string_view port_name);
