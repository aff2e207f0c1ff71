#include "shared/clock_motion.h"

#include <algorithm>

namespace {

using std::chrono::milliseconds;

// A console shows tenths or, on some consoles above a minute, whole seconds; a running clock
// moves by one of these between two frames, or by the time between them when frames were lost.
constexpr std::int64_t kTenthMs = 100;
constexpr std::int64_t kSecondMs = 1000;
// Frames are stamped when their last byte came, not when the console sampled its clock.
constexpr std::int64_t kSlackMs = 100;

}  // namespace

ClockMotion::Step ClockMotion::step_to(std::int64_t value_ms, Clock::time_point at) const {
    if (!value_)
        return Step::first;
    const std::int64_t down = *value_ - value_ms;
    if (down == 0)
        return Step::same;
    if (down < 0)
        return Step::jump_up;
    const bool whole_seconds = *value_ % kSecondMs == 0 && value_ms % kSecondMs == 0;
    const std::int64_t gap_ms =
        std::chrono::duration_cast<milliseconds>(at - last_frame_at_).count();
    const std::int64_t allowed = std::max(gap_ms, whole_seconds ? kSecondMs : kTenthMs) + kSlackMs;
    return down <= allowed ? Step::tick : Step::jump_down;
}

ClockMotion::Step ClockMotion::feed(std::int64_t value_ms, Clock::time_point at) {
    const Step step = step_to(value_ms, at);
    if (step == Step::first || rebase_) {
        changed_at_ = at;
        rebase_ = false;
    } else if (step == Step::same) {
        if (at - changed_at_ >= kRunningWindow)
            running_ = false;
    } else {
        if (step == Step::tick)
            running_ = true;
        // A jump restarts the window too: a running clock set by hand is not stopped by it.
        changed_at_ = at;
    }
    value_ = value_ms;
    last_frame_at_ = at;
    return step;
}

void ClockMotion::forget_running() {
    running_.reset();
    rebase_ = true;
}
