#pragma once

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
};
