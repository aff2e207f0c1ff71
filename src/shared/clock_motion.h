#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// Whether one clock runs, told from the values consecutive frames on air show and the moments
// their last bytes came. A console repeats a value while it runs (25 frames a second show each
// tenth two or three times), so a clock runs while its value changed within the last
// kRunningWindow of frames and stands once it has shown one value for that long. A change that
// no running clock makes (a jump up, or down by more than the time between the frames allows)
// is the operator setting it: it neither starts nor stops the clock.
class ClockMotion {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRunningWindow{250};

    enum class Step {
        first,      // the first value seen
        same,       // the value stood
        tick,       // it went down as a running clock does
        jump_up,    // set higher (a shot clock reset)
        jump_down,  // set lower, by more than it could have run
    };

    Step feed(std::int64_t value_ms, Clock::time_point at);

    // After a silence nothing is known about the motion until frames show it again; the value
    // is kept, so a change across the silence is still seen.
    void forget_running();

    std::optional<bool> running() const { return running_; }
    std::optional<std::int64_t> value() const { return value_; }

private:
    Step step_to(std::int64_t value_ms, Clock::time_point at) const;

    std::optional<std::int64_t> value_;
    std::optional<bool> running_;
    Clock::time_point changed_at_{};
    Clock::time_point last_frame_at_{};
    // The next frame starts the running window afresh (after a silence).
    bool rebase_ = false;
};
