#include "shared/local_time.h"

#include <cstdio>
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

std::string iso_local_time_text(WallClock::time_point when) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    std::string zone = format_local_time(when, "%z");  // +0800
    if (zone.size() == 5)
        zone = zone.substr(0, 3) + ':' + zone.substr(3);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
    return format_local_time(when, "%Y-%m-%dT%H:%M:%S") + fraction + zone;
}
