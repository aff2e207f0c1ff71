/*
 * Keeps the time of the last bytes and one silent flag, so each silence and each return is
 * reported once, by the call that flips the flag.
 */
#include "timer/silence_watch.h"

SilenceWatch::SilenceWatch(std::chrono::milliseconds alarm_after, Clock::time_point start,
                           bool silent)
    : alarm_after_(alarm_after), last_bytes_(start), silent_(silent) {}

SilenceWatch::Change SilenceWatch::on_bytes(Clock::time_point now) {
    last_bytes_ = now;
    if (!silent_)
        return Change::none;
    silent_ = false;
    return Change::resumed;
}

SilenceWatch::Change SilenceWatch::on_quiet(Clock::time_point now) {
    // With an alarm of 5000 ms, a call exactly 5000 ms after the last bytes already alarms,
    // matching alarm_at().
    if (silent_ || alarm_after_.count() <= 0 || now - last_bytes_ < alarm_after_)
        return Change::none;
    silent_ = true;
    return Change::went_silent;
}

std::optional<SilenceWatch::Clock::time_point> SilenceWatch::alarm_at() const {
    if (silent_ || alarm_after_.count() <= 0)
        return std::nullopt;
    return last_bytes_ + alarm_after_;
}
