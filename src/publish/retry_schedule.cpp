#include "publish/retry_schedule.h"

#include <algorithm>

std::chrono::milliseconds RetrySchedule::failed(Clock::time_point now) {
    log_this_failure_ = !logged_any_ || now - last_line_ >= kLinePeriod;
    if (log_this_failure_) {
        logged_any_ = true;
        last_line_ = now;
    }
    const std::chrono::milliseconds delay = next_delay_;
    next_delay_ = std::min(next_delay_ * 2, kLongestDelay);
    return delay;
}

void RetrySchedule::succeeded() {
    next_delay_ = kFirstDelay;
    logged_any_ = false;
}
