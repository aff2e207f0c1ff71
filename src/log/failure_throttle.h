#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// When the log hears of a failure that comes back with every frame (a console sending garbage
// at 50 frames a second, an output folder that cannot be written): the first one at once, then
// at most one line a second, which says how many were not logged since the line before
// ("（重复 n 次）"). Otherwise one fault buries every other line and floods a console that nobody
// reads. Also tells which failure is the first since a success: the moment the operator must be
// shown the reason, even while its line waits. Pure: the caller gives the time.
class FailureThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{1000};

    struct Verdict {
        std::optional<std::string> line;   // to be logged now
        bool first_after_success = false;  // no failure since the last success (or the start)
    };

    // A failure with its message.
    Verdict failure(std::string message, Clock::time_point now);

    // A failure the operator caused (a button): its line is logged at once and leaves the count
    // of the others alone.
    Verdict failure_at_once(std::string message);

    // A success ends the streak. Failures not logged yet get their line once the interval since
    // the last line has passed: the last of them, with the count of the others.
    std::optional<std::string> success(Clock::time_point now);

private:
    bool take_first();

    std::optional<Clock::time_point> last_line_;
    std::uint64_t unlogged_ = 0;
    std::string last_unlogged_;
    bool succeeded_since_failure_ = true;
};

// "message（重复 n 次）", or the message alone for no repeats.
std::string with_repeat_count(std::string message, std::uint64_t repeats);
