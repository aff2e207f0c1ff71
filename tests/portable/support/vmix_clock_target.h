#pragma once

#include <cstdint>

#include "settings/push_settings.h"

// A vMix target on 127.0.0.1 that sets the scorebug's game clock: the neighbour the tests put
// beside another kind of target.
inline PushTargetSettings vmix_clock_target(std::uint16_t port) {
    PushTargetSettings to_vmix;
    to_vmix.type = PushType::vmix;
    to_vmix.name = "vMix";
    to_vmix.host = "127.0.0.1";
    to_vmix.port = port;
    to_vmix.input = "Scorebug";
    to_vmix.fields = {{"quarter_time", "GameClock.Text"}};
    return to_vmix;
}
