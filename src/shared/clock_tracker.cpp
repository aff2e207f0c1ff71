#include "shared/clock_tracker.h"

std::vector<GameEvent> ClockTracker::on_frame(std::int64_t game_ms, std::int64_t shot_ms,
                                              Clock::time_point at) {
    const std::optional<bool> game_was_running = game_.running();
    const std::optional<bool> shot_was_running = shot_.running();
    const std::optional<std::int64_t> game_before = game_.value();
    const std::optional<std::int64_t> shot_before = shot_.value();
    game_.feed(game_ms, at);
    const ClockMotion::Step shot_step = shot_.feed(shot_ms, at);

    std::vector<GameEvent> events;
    if (game_was_running == false && game_.running() == true)
        events.push_back(GameEvent::clock_started);
    if (shot_step == ClockMotion::Step::jump_up)
        events.push_back(GameEvent::shot_reset);
    // Set to 0 by hand on a standing clock is no expiry; run down to it, or reached while frames
    // were lost from a running clock, is.
    if (shot_before > 0 && shot_ms == 0 &&
        (shot_step == ClockMotion::Step::tick || shot_was_running == true))
        events.push_back(GameEvent::shot_expired);
    if (game_before > 0 && game_ms == 0)
        events.push_back(GameEvent::period_end);
    if (game_was_running == true && game_.running() == false)
        events.push_back(GameEvent::clock_stopped);
    return events;
}

std::vector<GameEvent> ClockTracker::set_live(bool live) {
    if (live == live_)
        return {};
    live_ = live;
    if (live)
        return {GameEvent::live};
    game_.forget_running();
    shot_.forget_running();
    return {GameEvent::stale};
}
