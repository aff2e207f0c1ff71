#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "shared/clock_motion.h"
#include "shared/game_event.h"

// The game as consecutive frames on air show it: whether each clock runs, whether the console
// is live, and the game events each frame or liveness change brings. Fed only with readings that
// went on air, in order, so a frame held back never starts, stops or resets anything.
class ClockTracker {
public:
    using Clock = ClockMotion::Clock;

    // The clocks of one reading on air, stamped with the moment its last byte came. The events
    // come in this order: clock_started, shot_reset, shot_expired, period_end, clock_stopped.
    std::vector<GameEvent> on_frame(std::int64_t game_ms, std::int64_t shot_ms,
                                    Clock::time_point at);

    // A frame from the console (true), or its silence or the port going away (false): `live` or
    // `stale` on a change, nothing otherwise. Going stale forgets whether the clocks run.
    std::vector<GameEvent> set_live(bool live);

    std::optional<bool> game_running() const { return game_.running(); }
    std::optional<bool> shot_running() const { return shot_.running(); }
    bool live() const { return live_; }

private:
    ClockMotion game_;
    ClockMotion shot_;
    bool live_ = false;
};
