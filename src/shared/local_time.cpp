#include "shared/local_time.h"

#include <ctime>

std::string format_local_time(WallClock::time_point when, const char* strftime_format) {
    const std::time_t seconds = WallClock::to_time_t(when);
    std::tm local{};
    // Both are the thread-safe form: localtime() shares one result between threads.
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, strftime_format, &local);
    return std::string(buffer, length);
}
