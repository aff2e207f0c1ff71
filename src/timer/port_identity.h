#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What tells a USB-serial adapter apart from another, whatever name the system gave it this time.
struct PortIdentity {
    std::optional<std::uint16_t> vendor_id;
    std::optional<std::uint16_t> product_id;
    std::string serial_number;

    // Only an adapter with a serial number can be recognised under another name: two adapters
    // of one model without one look alike.
    bool recognisable() const { return vendor_id && product_id && !serial_number.empty(); }

    friend bool operator==(const PortIdentity&, const PortIdentity&) = default;
};

// A port the system lists right now: its short name ("ttyUSB0", "COM3"), the path that opens it
// ("/dev/ttyUSB0"), and the adapter's identity.
struct ListedPort {
    std::string name;
    std::string system_location;
    PortIdentity identity;
};

// The listed port that a name opens, matched by its short name or its path; null if none.
const ListedPort* find_listed_port(const std::vector<ListedPort>& listed, std::string_view name);

// The name to open again for a connection lost on `lost_name`, whose adapter was `lost`: the same
// name when it has come back (`lost_name_present`: listed, or a path that exists again, such as a
// /dev/serial/by-id/... link); otherwise another listed port of the same recognisable adapter
// (USB adapters come back as /dev/ttyUSB1 or COM5), in the form of the lost name (a path for a
// path); otherwise the lost name as it is, to be tried again.
std::string reconnect_target(std::string_view lost_name, bool lost_name_present,
                             const PortIdentity& lost, const std::vector<ListedPort>& listed);
