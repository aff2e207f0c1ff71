/*
 * Builds port list entries and takes them apart again, with one shared separator so that both
 * directions agree.
 */
#include "timer/serial_port_text.h"

#include "shared/trim.h"

namespace {
constexpr std::string_view kSeparator = " - ";
}

std::string serial_port_entry(std::string_view device, std::string_view description) {
    std::string entry(device);
    entry += kSeparator;
    entry += description;
    return entry;
}

std::string serial_port_list_line(std::string_view entry) {
    // An empty description leaves "COM3 - ", which becomes "COM3".
    if (entry.ends_with(kSeparator))
        entry.remove_suffix(kSeparator.size());
    return std::string(entry);
}

std::string serial_port_name(std::string_view text) {
    // Without a separator find() returns npos, and substr() then takes the whole text.
    return std::string(trim_whitespace(text.substr(0, text.find(kSeparator))));
}
