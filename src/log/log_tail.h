#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// The last lines of the activity log, for the web console: what a person opening the page
// needs to see what happened before. Any thread adds; the oldest line goes past the limit.
class LogTail {
public:
    static constexpr std::size_t kLines = 200;

    void add(std::string line);
    // Oldest first.
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
};
