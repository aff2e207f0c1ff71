#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "simulated_game_settings.h"

// Everything the command line of the console simulator can set.
struct SimulatorOptions {
    SimulatedGameSettings game;
    // Empty: create a pseudo-terminal and print its device path.
    std::string device_path;
    double rate_hz = 10.0;
    // Frames to send before stopping; none: until SIGINT or SIGTERM.
    std::optional<std::int64_t> count;
    // When set, every frame goes out in two pieces this far apart.
    std::optional<std::int64_t> split_gap_ms;
    // When set, every frame goes out in two pieces, cut at a random byte, a random pause of up to
    // this long apart; from frame number split_from on (the first is 1).
    std::optional<std::int64_t> split_random_max_ms;
    std::int64_t split_from = 1;
    // Seeds the random splits; none: a seed of its own each run.
    std::optional<std::uint64_t> seed;
    // Play this recording instead of a game: its chunks, whole, with the recorded gaps.
    std::string replay_path;
    double replay_speed = 1.0;
    bool replay_loop = false;
    bool verbose = false;
    bool wait_open = false;
    std::int64_t wait_timeout_s = 30;
    bool help = false;
};

// Parsed options, or a one-line description of what is wrong with the command line.
using ParsedSimulatorOptions = std::variant<SimulatorOptions, std::string>;

// Parses the arguments after the program name. Options take their value as the next argument or
// after "=" ("--rate 50" or "--rate=50").
ParsedSimulatorOptions parse_simulator_options(const std::vector<std::string>& args);

// "MM:SS" or "MM:SS.t" as milliseconds; none when the text is not such a clock.
std::optional<std::int64_t> parse_clock_text(const std::string& text);

// The text that --help prints.
std::string simulator_usage_text();
