#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

// Where the console's bytes come from: a serial port, or a serial device server over TCP. One
// object serves one connection and is used from the reader's thread only, except wake().
class LineSource {
public:
    using Clock = std::chrono::steady_clock;
    using Deadline = std::optional<Clock::time_point>;

    enum class WaitResult { readable, woken, deadline };

    struct ReadResult {
        std::string bytes;                 // what was waiting (may be empty)
        std::optional<std::string> error;  // set: the line is lost (a read failure, a hang-up)
    };

    virtual ~LineSource() = default;

    // Opens the line (a serial port with the console's fixed settings); nothing, or the
    // system's error text.
    virtual std::optional<std::string> open() = 0;
    // Sleeps until bytes (or a failure) are waiting, wake() is called, or the deadline passes.
    virtual WaitResult wait(Deadline deadline) = 0;
    // Reads everything that is waiting, without blocking.
    virtual ReadResult read() = 0;
    // From any thread: ends the current or the next wait() at once.
    virtual void wake() = 0;
    virtual void close() = 0;

protected:
    // How long a system wait may sleep towards the deadline: in whole milliseconds rounded up,
    // never below zero, at most longest_ms (a far deadline is slept to in steps).
    static int wait_ms(Clock::time_point deadline, int longest_ms) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::clamp<long long>(left.count(), 0, longest_ms));
    }
};
