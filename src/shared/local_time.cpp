#include "shared/local_time.h"

#include <ctime>

std::string format_local_time(WallClock::time_point when, const char* strftime_format) {
    const std::time_t seconds = WallClock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, strftime_format, &local);
    return std::string(buffer, length);
}
