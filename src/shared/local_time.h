#pragma once

#include <chrono>
#include <string>

using WallClock = std::chrono::system_clock;

// Formats a moment in local time with strftime notation ("%Y-%m-%d %H:%M:%S", "%H:%M:%S").
std::string format_local_time(WallClock::time_point when, const char* strftime_format);

// The timestamp of log lines, files and HTTP answers.
inline std::string timestamp_text(WallClock::time_point when) {
    return format_local_time(when, "%Y-%m-%d %H:%M:%S");
}

// Local time with milliseconds and the zone's offset: "2026-12-15T20:14:03.125+08:00".
std::string iso_local_time_text(WallClock::time_point when);
