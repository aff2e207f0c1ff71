#pragma once

#include <chrono>
#include <optional>

// Tells when a connected console has gone quiet for too long and when it speaks again, once
// each: a console switched off, or a cable pulled at the console's end, leaves the port open and
// silent, and the clock on air freezes without any error.
class SilenceWatch {
public:
    using Clock = std::chrono::steady_clock;
    enum class Change { none, went_silent, resumed };

    // `alarm_after` of zero or less never alarms. `silent` continues the state of a connection
    // that was opened again.
    SilenceWatch(std::chrono::milliseconds alarm_after, Clock::time_point start,
                 bool silent = false);

    // Bytes arrived at `now`.
    Change on_bytes(Clock::time_point now);
    // Nothing arrived up to `now`.
    Change on_quiet(Clock::time_point now);

    bool silent() const { return silent_; }

    // When on_quiet() would raise the alarm if nothing arrives before; none when it cannot.
    std::optional<Clock::time_point> alarm_at() const;

private:
    std::chrono::milliseconds alarm_after_;
    Clock::time_point last_bytes_;
    bool silent_;
};
