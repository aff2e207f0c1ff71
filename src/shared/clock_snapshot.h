#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "shared/clock_values.h"
#include "shared/frame_arrival.h"
#include "shared/game_event.h"

// The clock as data at one moment: the last reading on air with its number and arrival, whether
// each clock runs, and whether the console is live.
struct ClockSnapshot {
    std::uint64_t seq = 0;              // the reading's publish number; 0 before the first
    std::optional<ClockValues> values;  // none before the first reading
    FrameArrival received;
    std::optional<bool> game_running;
    std::optional<bool> shot_running;
    bool live = false;
};

// What one reading on air, or one change of liveness, tells the ways out.
struct ClockUpdate {
    ClockSnapshot clock;
    std::vector<GameEvent> events;
};
