#pragma once

#include <string>
#include <string_view>

// The port list's entry for one port: "{device} - {description}", device being the name that
// opens the port ("/dev/ttyUSB0", "COM3").
std::string serial_port_entry(std::string_view device, std::string_view description);

// A port list entry as `--list-ports` prints it: a port without a description by its name alone.
std::string serial_port_list_line(std::string_view entry);

// The port name in a port list text: the part before the first " - " (the whole text when there
// is none, as for a name typed by hand), without white space at either end.
std::string serial_port_name(std::string_view text);
