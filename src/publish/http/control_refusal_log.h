#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

// Decides which refused control requests are logged: the first from each address in a minute.
// A client guessing tokens must not flood the operator's log, nor grow this table without end:
// it forgets an address once its minute has passed.
class ControlRefusalLog {
public:
    using SteadyClock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes kPeriod{1};

    // True when a refusal from `address` now is to be logged.
    bool should_log(const std::string& address, SteadyClock::time_point now);

private:
    std::mutex mutex_;
    std::map<std::string, SteadyClock::time_point> logged_at_;
};
