#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "timer/windows_device_names.h"

namespace {

PortIdentity usb(std::uint16_t vendor, std::uint16_t product, std::string serial = {}) {
    return {vendor, product, std::move(serial)};
}

}  // namespace

TEST_CASE("an adapter's identity from its device instance id") {
    struct Case {
        const char* name;
        std::string instance_id;
        PortIdentity identity;
    };
    const std::vector<Case> cases{
        {"USB, with a serial number", "USB\\VID_0403&PID_6001\\A6008isP",
         usb(0x0403, 0x6001, "A6008isP")},
        {"hex digits in either case", "usb\\vid_1a86&pid_7523\\0123abCD",
         usb(0x1a86, 0x7523, "0123abCD")},
        {"USB, no serial number: the last part is Windows's",
         "USB\\VID_1A86&PID_7523\\5&2A3F1C&0&2", usb(0x1a86, 0x7523)},
        {"an interface of a composite device", "USB\\VID_2341&PID_0043&MI_00\\6&1B2C3D4&0&0000",
         usb(0x2341, 0x0043)},
        {"FTDI's own driver, the port letter kept", "FTDIBUS\\VID_0403+PID_6001+A6008ISPA\\0000",
         usb(0x0403, 0x6001, "A6008ISPA")},
        {"FTDI's own driver, no serial number", "FTDIBUS\\VID_0403+PID_6010+5&1C2D&0&2\\0000",
         usb(0x0403, 0x6010)},
        {"a motherboard's port", "ACPI\\PNP0501\\1", {}},
        {"a port of Windows's making", "ROOT\\PORTS\\0000", {}},
        {"a vendor id that is not hex", "USB\\VID_04G3&PID_6001\\A6008isP", {}},
        {"a product id too short", "USB\\VID_0403&PID_601\\A6008isP", {}},
        {"no product id", "USB\\VID_0403\\A6008isP", {}},
        {"too few parts", "USB\\VID_0403&PID_6001", {}},
        {"too many parts", "USB\\VID_0403&PID_6001\\A6008isP\\more", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        const PortIdentity identity = identity_from_device_instance_id(c.instance_id);
        CHECK(identity == c.identity);
        CHECK(identity.recognisable() == !c.identity.serial_number.empty());
    }
}

TEST_CASE("the port list's description from Device Manager's name") {
    struct Case {
        std::string friendly_name;
        std::string port_name;
        std::string description;
    };
    const std::vector<Case> cases{
        {"USB Serial Port (COM5)", "COM5", "USB Serial Port"},
        {"USB-SERIAL CH340 (COM12)", "COM12", "USB-SERIAL CH340"},
        {"Prolific USB-to-Serial Comm Port (com3)", "COM3", "Prolific USB-to-Serial Comm Port"},
        {"Communications Port (COM1)", "COM2", "Communications Port (COM1)"},
        {"Silicon Labs CP210x USB to UART Bridge", "COM4",
         "Silicon Labs CP210x USB to UART Bridge"},
        {"  Padded (COM7) ", "COM7", "Padded"},
        {"(COM8)", "COM8", "(COM8)"},
        {"", "COM9", ""},
    };
    for (const Case& c : cases) {
        INFO(c.friendly_name);
        CHECK(description_from_friendly_name(c.friendly_name, c.port_name) == c.description);
    }
}
