#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Whether a new event stream may open, given the client addresses of the open ones in the order
// they opened. One address may hold only so many streams, so a single machine on the network
// cannot take them all; when every stream is taken, the busiest address gives up its oldest one
// to the newcomer, so a graphics machine that connects late still gets its overlay.
struct StreamAdmission {
    enum class Outcome {
        open,                 // room for it
        open_after_dropping,  // once the stream at drop_index has gone
        refused,              // its address holds its share already
    };
    Outcome outcome = Outcome::open;
    std::size_t drop_index = 0;
};

StreamAdmission admit_stream(const std::vector<std::string>& open_clients,
                             const std::string& client, int max_streams, int max_per_address);
