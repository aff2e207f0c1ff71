#include "log/console_line_queue.h"
#include "text/operator_text.h"

bool ConsoleLineQueue::push(std::string line) {
    if (entries_.size() >= capacity_ || line.size() > capacity_bytes_ - bytes_) {
        ++dropped_;
        return false;
    }
    bytes_ += line.size();
    entries_.push_back({std::move(line), dropped_});
    dropped_ = 0;
    return true;
}

std::vector<ConsoleLineQueue::Entry> ConsoleLineQueue::take_all() {
    std::vector<Entry> taken(std::make_move_iterator(entries_.begin()),
                             std::make_move_iterator(entries_.end()));
    entries_.clear();
    bytes_ = 0;
    return taken;
}

std::uint64_t ConsoleLineQueue::take_dropped_pending() {
    const std::uint64_t dropped = dropped_;
    dropped_ = 0;
    return dropped;
}

std::string console_congestion_notice(std::uint64_t dropped_lines) {
    return korvane_text("ConsoleLineQueue", "日志输出拥塞，已丢弃 ") +
           std::to_string(dropped_lines) + korvane_text("ConsoleLineQueue", " 行");
}
