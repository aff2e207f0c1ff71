#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

// When each held item of a delayed way out is due: at its arrival plus the delay in force, in
// the order they came. The delay may change while items are held: when it shrinks, those now
// overdue go at once, oldest first; when it grows, nothing goes until the new time, so the way
// out stands rather than jumps. Nothing is dropped and nothing overtakes: the holding is first
// in, first out, so an item never goes out after a newer one. Pure: the caller's clock, no
// thread.
template <class Item>
class ReleaseSchedule {
public:
    using Clock = std::chrono::steady_clock;

    // Beyond `limit` held items the oldest goes out early rather than being lost: memory stays
    // bounded whatever the console sends.
    explicit ReleaseSchedule(std::size_t limit) : limit_(limit) {}

    void set_delay(std::chrono::milliseconds delay) { delay_ = delay; }
    std::chrono::milliseconds delay() const { return delay_; }

    void hold(Item item, Clock::time_point arrival) {
        held_.push_back({std::move(item), arrival});
        if (held_.size() > limit_)
            ++forced_;
    }

    // The items due at `now`, oldest first.
    std::vector<Item> take_due(Clock::time_point now) {
        std::vector<Item> due;
        while (!held_.empty() && (forced_ > 0 || held_.front().arrival + delay_ <= now)) {
            due.push_back(std::move(held_.front().item));
            held_.pop_front();
            if (forced_ > 0)
                --forced_;
        }
        return due;
    }

    // When the oldest held item is due; none while nothing is held.
    std::optional<Clock::time_point> next_due() const {
        if (held_.empty())
            return std::nullopt;
        if (forced_ > 0)
            return Clock::time_point::min();
        return held_.front().arrival + delay_;
    }

    std::size_t held() const { return held_.size(); }
    bool empty() const { return held_.empty(); }

private:
    struct Held {
        Item item;
        Clock::time_point arrival;
    };
    std::size_t limit_;
    std::chrono::milliseconds delay_{0};
    std::deque<Held> held_;
    std::size_t forced_ = 0;
};
