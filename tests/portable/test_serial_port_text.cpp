#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "timer/serial_port_text.h"

TEST_CASE("entry") {
    struct Case {
        const char* name;
        std::string device;
        std::string description;
        std::string entry;
        std::string list_line;  // as --list-ports prints it
    };
    const std::vector<Case> cases{
        {"linux", "/dev/ttyUSB0", "CP2102 USB to UART Bridge Controller",
         "/dev/ttyUSB0 - CP2102 USB to UART Bridge Controller",
         "/dev/ttyUSB0 - CP2102 USB to UART Bridge Controller"},
        {"windows", "COM3", "USB-SERIAL CH340", "COM3 - USB-SERIAL CH340",
         "COM3 - USB-SERIAL CH340"},
        {"no description", "/dev/ttyS0", "", "/dev/ttyS0 - ", "/dev/ttyS0"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        const std::string made = serial_port_entry(c.device, c.description);
        CHECK(made == c.entry);
        CHECK(serial_port_name(made) == c.device);
        CHECK(serial_port_list_line(made) == c.list_line);
    }
}

TEST_CASE("name") {
    struct Case {
        const char* name;
        std::string text;
        std::string port;
    };
    const std::vector<Case> cases{
        {"typed by hand, used whole", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"entry", "COM3 - USB-SERIAL CH340", "COM3"},
        {"first separator only", "COM4 - Adapter - rev 2", "COM4"},
        {"blanks around", "  COM5  - x", "COM5"},
        {"ideographic space typed by an input method", "\u3000COM6\u3000", "COM6"},
        {"hyphen without blanks is part of the name", "tty-usb0", "tty-usb0"},
        {"separator first", " - description", ""},
        {"a serial device server's address", " tcp://console-box.local:4001 ",
         "tcp://console-box.local:4001"},
        {"an IPv6 server", "tcp://[fd00::10]:4001", "tcp://[fd00::10]:4001"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        CHECK(serial_port_name(c.text) == c.port);
    }
}
