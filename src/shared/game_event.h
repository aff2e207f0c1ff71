#pragma once

#include <string_view>

// The moments of a game a graphic reacts to, told apart from consecutive frames on air.
enum class GameEvent {
    clock_started,  // the game clock runs after standing still
    clock_stopped,  // the game clock stood still for the running window after running
    shot_reset,     // the shot clock jumped up
    shot_expired,   // the shot clock reached 0 while running
    period_end,     // the game clock reached 0
    stale,          // no frame for the silence alarm's seconds, or the port went away
    live,           // a frame from the console after stale (or the first one)
};

// The name as the event stream and the broker carry it ("shot_reset").
std::string_view game_event_name(GameEvent event);
