#pragma once

#include <cstdint>
#include <string>

#include "shared/timer_reading.h"

// One reading's clocks as numbers, beside the broadcast texts they go on air as.
struct ClockValues {
    std::int64_t game_ms = 0;
    std::int64_t shot_ms = 0;
    std::string game_text;  // as /api/time carries it
    std::string shot_text;  // as /api/time carries it; empty where the shot clock is blank
    bool shot_shown = true;
    std::int64_t status_code = 0;
    std::int64_t interval_code = 0;

    bool operator==(const ClockValues&) const = default;
};

// Minutes, seconds and the game-clock tenth make game_ms; the attack time and the shot-clock
// tenth make shot_ms. The tenths are the two digits of the running-time byte.
ClockValues clock_values(const TimerReading& reading);
