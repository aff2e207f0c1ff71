#pragma once

#include <string>
#include <string_view>
#include <vector>

// A browser on the box's network can be led to the control paths by a page of another site, or
// under a name of the attacker's whose name server then points at the box (DNS rebinding). The
// control paths answer only requests that name the box itself in their Host header (an address,
// "localhost", or one of the box's own names) and, when a browser says which page sent them
// (Origin), come from a page of the box at that same host and port. Clients that are not
// browsers (button panels, scripts) send no Origin; a request without Host names no other site.
bool request_is_from_this_box(std::string_view host, std::string_view origin,
                              const std::vector<std::string>& own_names);

// The names the box answers to besides its addresses: "localhost", its host name and that name
// on the local network (".local"), lower case.
std::vector<std::string> own_host_names(std::string_view machine_name);
