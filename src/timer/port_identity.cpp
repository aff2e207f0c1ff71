/*
 * Looks ports up by name or path and, when a lost name is gone, searches the same list for the
 * adapter's identity.
 */
#include "timer/port_identity.h"

#include <algorithm>

// The result points into `listed`, so it is valid only while that vector lives unchanged.
const ListedPort* find_listed_port(const std::vector<ListedPort>& listed, std::string_view name) {
    const auto it = std::find_if(listed.begin(), listed.end(), [&](const ListedPort& port) {
        return port.name == name || port.system_location == name;
    });
    return it == listed.end() ? nullptr : &*it;
}

std::string reconnect_target(std::string_view lost_name, bool lost_name_present,
                             const PortIdentity& lost, const std::vector<ListedPort>& listed) {
    if (lost_name_present || find_listed_port(listed, lost_name) || !lost.recognisable())
        return std::string(lost_name);
    const auto same_adapter =
        std::find_if(listed.begin(), listed.end(),
                     [&](const ListedPort& port) { return port.identity == lost; });
    if (same_adapter == listed.end())
        return std::string(lost_name);
    // Lost "/dev/ttyUSB0" can give "/dev/ttyUSB1", lost "COM3" gives "COM5": the form stays the
    // caller's.
    const bool by_path = lost_name.starts_with('/');
    return by_path ? same_adapter->system_location : same_adapter->name;
}
