#include "shared/game_event.h"

std::string_view game_event_name(GameEvent event) {
    switch (event) {
        case GameEvent::clock_started:
            return "clock_started";
        case GameEvent::clock_stopped:
            return "clock_stopped";
        case GameEvent::shot_reset:
            return "shot_reset";
        case GameEvent::shot_expired:
            return "shot_expired";
        case GameEvent::period_end:
            return "period_end";
        case GameEvent::stale:
            return "stale";
        case GameEvent::live:
            return "live";
    }
    return "unknown";
}
