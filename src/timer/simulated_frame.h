#pragma once

#include <string>
#include <string_view>

// The random values of one simulated frame, each drawn uniformly within its bounds.
struct SimulatedValues {
    int minutes = 0;       // 0..11
    int seconds = 0;       // 0..59
    int running_time = 0;  // 0..99
    int attack_time = 0;   // 0..24
    int check_byte = 0;    // 0..255
};

// Draws one set of values from the process's random source.
SimulatedValues draw_simulated_values();

// Seven upper-case hex pairs joined by blanks, in the byte order of the device type.
std::string build_simulated_frame(const SimulatedValues& values, std::string_view device);
