#include "log/log_tail.h"

void LogTail::add(std::string line) {
    std::lock_guard lock(mutex_);
    if (lines_.size() == kLines)
        lines_.pop_front();
    lines_.push_back(std::move(line));
}

std::vector<std::string> LogTail::lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}
