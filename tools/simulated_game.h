#pragma once

#include <cstdint>
#include <string>

#include "simulated_game_settings.h"

// A running game as a timing console sees it: a game clock and a shot clock counting down in
// real time, rendered as the console's frame bytes. Pure state, no clock of its own: the caller
// says how much time has passed, so any frame rate shows the right time.
class SimulatedGame {
public:
    static constexpr std::int64_t kShotClockMs = 24 * 1000;

    explicit SimulatedGame(const SimulatedGameSettings& settings);

    // Moves both clocks on by the elapsed time; the game clock stops at zero and the shot clock
    // stops with it.
    void advance(std::int64_t elapsed_ms);

    // The frame for the current state: status, interval, minutes and seconds in the device's
    // order, the running-time byte, the shot-clock seconds, then the trailing bytes (the last
    // one a check byte: the sum of all before it, modulo 256).
    std::string frame() const;

    // advance() then frame(): the bytes to send after that much time.
    std::string next_frame(std::int64_t elapsed_ms);

    // The clocks as the console shows them, in tenths. A counting-down clock shows a tenth until
    // it is fully used up, so these round the remaining time up.
    std::int64_t game_clock_tenths() const;
    std::int64_t shot_clock_tenths() const;

    // The shown clocks as text, "MM:SS.t" and "SS.t".
    std::string game_clock_text() const;
    std::string shot_clock_text() const;

private:
    SimulatedGameSettings settings_;
    std::int64_t game_clock_ms_;
    std::int64_t shot_clock_ms_ = kShotClockMs;
    std::int64_t since_shot_reset_ms_ = 0;
};
