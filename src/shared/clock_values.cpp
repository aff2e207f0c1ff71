#include "shared/clock_values.h"

#include <charconv>

namespace {

std::int64_t tenth_at(const std::string& padded_running_time, std::size_t index) {
    if (index >= padded_running_time.size())
        return 0;
    const char digit = padded_running_time[index];
    return digit >= '0' && digit <= '9' ? digit - '0' : 0;
}

std::int64_t code_number(const std::string& text) {
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

ClockValues clock_values(const TimerReading& r) {
    ClockValues values;
    values.game_ms = (r.minutes * 60 + r.seconds) * 1000 + tenth_at(r.padded_running_time, 1) * 100;
    values.shot_ms = r.attack_time * 1000 + tenth_at(r.padded_running_time, 0) * 100;
    values.game_text = r.output_quarter_time;
    values.shot_text = r.output_attack_time;
    // The decoder blanks the broadcast shot clock for these codes and no other.
    values.shot_shown = !(r.status_code == "16" || r.status_code == "17" || r.interval_code == "1");
    values.status_code = code_number(r.status_code);
    values.interval_code = code_number(r.interval_code);
    return values;
}
