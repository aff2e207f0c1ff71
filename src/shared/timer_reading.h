#pragma once

#include <cstdint>
#include <string>

// One decoded console frame: the raw values and every text derived from them.
struct TimerReading {
    std::string status_code;
    std::string interval_code;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t running_time = 0;
    std::int64_t attack_time = 0;
    std::string padded_running_time;
    std::string formatted_time;
    std::string formatted_attack_time;
    std::string output_quarter_time;
    std::string output_attack_time;
};
