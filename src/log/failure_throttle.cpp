#include "log/failure_throttle.h"
#include "text/operator_text.h"

std::string with_repeat_count(std::string message, std::uint64_t repeats) {
    if (repeats > 0)
        message += korvane_text("FailureThrottle", "（重复 ") + std::to_string(repeats) +
                   korvane_text("FailureThrottle", " 次）");
    return message;
}

bool FailureThrottle::take_first() {
    const bool first = succeeded_since_failure_;
    succeeded_since_failure_ = false;
    return first;
}

FailureThrottle::Verdict FailureThrottle::failure(std::string message, Clock::time_point now) {
    const bool first = take_first();
    if (last_line_ && now - *last_line_ < kInterval) {
        ++unlogged_;
        last_unlogged_ = std::move(message);
        return {std::nullopt, first};
    }
    std::string line = with_repeat_count(std::move(message), unlogged_);
    last_line_ = now;
    unlogged_ = 0;
    last_unlogged_.clear();
    return {std::move(line), first};
}

FailureThrottle::Verdict FailureThrottle::failure_at_once(std::string message) {
    return {std::move(message), take_first()};
}

std::optional<std::string> FailureThrottle::success(Clock::time_point now) {
    succeeded_since_failure_ = true;
    if (unlogged_ == 0 || (last_line_ && now - *last_line_ < kInterval))
        return std::nullopt;
    // The count goes out with the last failure that was held back.
    std::string line = with_repeat_count(std::move(last_unlogged_), unlogged_ - 1);
    last_line_ = now;
    unlogged_ = 0;
    last_unlogged_.clear();
    return line;
}
