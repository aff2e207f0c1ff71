#include "shared/local_time.h"

#include <cstdio>
#include <ctime>

namespace {

// Both are the thread-safe forms: localtime() and gmtime() share one result between threads.
std::tm local_parts(std::time_t seconds) {
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    return parts;
}

std::tm utc_parts(std::time_t seconds) {
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    return parts;
}

// "+08:00": worked out from the local and UTC clock faces, since strftime's %z names the zone
// instead of its offset on Windows.
std::string zone_offset_text(std::time_t seconds) {
    const std::tm local = local_parts(seconds);
    const std::tm utc = utc_parts(seconds);
    int days = local.tm_yday - utc.tm_yday;
    if (local.tm_year != utc.tm_year)
        days = local.tm_year > utc.tm_year ? 1 : -1;
    const int minutes = (days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min;
    const int size = minutes < 0 ? -minutes : minutes;
    char text[8];
    std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', size / 60 % 100,
                  size % 60);
    return text;
}

}  // namespace

std::string format_local_time(WallClock::time_point when, const char* strftime_format) {
    const std::tm local = local_parts(WallClock::to_time_t(when));
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, strftime_format, &local);
    return std::string(buffer, length);
}

std::string iso_local_time_text(WallClock::time_point when) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
    return format_local_time(when, "%Y-%m-%dT%H:%M:%S") + fraction +
           zone_offset_text(WallClock::to_time_t(when));
}
