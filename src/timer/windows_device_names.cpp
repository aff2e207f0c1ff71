#include "timer/windows_device_names.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "shared/trim.h"

namespace {

bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// "VID_0403" with `key` "VID_": the four hex digits as a number.
std::optional<std::uint16_t> hex_field(std::string_view field, std::string_view key) {
    if (field.size() != key.size() + 4 || !same_letters(field.substr(0, key.size()), key))
        return std::nullopt;
    std::uint16_t value = 0;
    for (const char c : field.substr(key.size())) {
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        if (digit < 0 || digit > 15)
            return std::nullopt;
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

// The vendor and product of "VID_0403<sep>PID_6001[<sep>...]"; the fields after them (an
// interface number "MI_00", FTDI's serial number) are left to the caller.
bool read_ids(const std::vector<std::string_view>& fields, PortIdentity& identity) {
    if (fields.size() < 2)
        return false;
    const auto vendor = hex_field(fields[0], "VID_");
    const auto product = hex_field(fields[1], "PID_");
    if (!vendor || !product)
        return false;
    identity.vendor_id = vendor;
    identity.product_id = product;
    return true;
}

}  // namespace

PortIdentity identity_from_device_instance_id(std::string_view instance_id) {
    const std::vector<std::string_view> parts = split(instance_id, '\\');
    PortIdentity identity;
    if (parts.size() != 3)
        return identity;
    if (same_letters(parts[0], "USB")) {
        const std::vector<std::string_view> fields = split(parts[1], '&');
        if (!read_ids(fields, identity))
            return {};
        // An interface of a composite device ("&MI_00") has an instance id of Windows's making
        // even when the device has a serial number; so has a device without one ('&' inside).
        const bool interface = fields.size() > 2;
        if (!interface && parts[2].find('&') == std::string_view::npos)
            identity.serial_number = std::string(parts[2]);
        return identity;
    }
    if (same_letters(parts[0], "FTDIBUS")) {
        const std::vector<std::string_view> fields = split(parts[1], '+');
        if (!read_ids(fields, identity))
            return {};
        if (fields.size() == 3 && fields[2].find('&') == std::string_view::npos)
            identity.serial_number = std::string(fields[2]);
        return identity;
    }
    return identity;
}

std::string description_from_friendly_name(std::string_view friendly_name,
                                           std::string_view port_name) {
    std::string_view name = trim_whitespace(friendly_name);
    const std::size_t open = name.rfind(" (");
    if (open != std::string_view::npos && name.ends_with(')') &&
        same_letters(name.substr(open + 2, name.size() - open - 3), port_name))
        name = trim_whitespace(name.substr(0, open));
    return std::string(name);
}
