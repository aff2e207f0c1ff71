#pragma once

#include <chrono>

// When a lost or refused connection (a broker, a title engine) is tried again, and which
// failures get a log line. The delay doubles from 0.5 s to 30 s, so a peer that restarts is back
// within a second while one that is gone for the evening costs one attempt every 30 s. The first
// failure after a success is logged, then at most one line per 30 s: an unreachable peer must not
// fill the log of a game.
class RetrySchedule {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kFirstDelay{500};
    static constexpr std::chrono::milliseconds kLongestDelay{30000};
    static constexpr std::chrono::seconds kLinePeriod{30};

    // A failed attempt at `now`: the delay before the next one.
    std::chrono::milliseconds failed(Clock::time_point now);
    // Whether the failure just counted is logged.
    bool log_this_failure() const { return log_this_failure_; }
    // A connection was made: the next failure starts over at the first delay and is logged.
    void succeeded();

private:
    std::chrono::milliseconds next_delay_ = kFirstDelay;
    bool logged_any_ = false;
    bool log_this_failure_ = false;
    Clock::time_point last_line_{};
};
