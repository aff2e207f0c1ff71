#pragma once

#include <optional>
#include <string_view>

// The web port entry read as a decimal integer: surrounding white space ignored, an optional
// sign, ASCII digits. Values beyond the range of long long saturate (they are out of the port
// range all the same). Empty when the text is not an integer.
std::optional<long long> parse_port_number(std::string_view text);

// A port the service can listen on. 0 is refused: the system would pick a port at random while
// the address shown to the operator says 0.
bool is_listen_port(long long number);
