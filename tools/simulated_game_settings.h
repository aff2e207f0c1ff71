#pragma once

#include <cstddef>
#include <cstdint>

// How the simulated console is set up: what it sends besides the clocks, and where they start.
struct SimulatedGameSettings {
    // The networked console model sends minutes before seconds; the other model the reverse.
    bool minutes_first = true;
    std::uint8_t status = 0x21;
    std::uint8_t interval = 0x00;
    std::int64_t start_game_clock_ms = 10 * 60 * 1000;
    // Game time between two shot-clock resets to 24; 0 resets only when it runs out.
    std::int64_t shot_reset_every_ms = 14 * 1000;
    // Six bytes carry the clocks; a seventh and later bytes are trailing bytes nobody reads.
    std::size_t frame_bytes = 7;
};
