#include "engine/publish_point.h"

#include <algorithm>

void PublishPoint::add(std::shared_ptr<Publisher> publisher) {
    std::lock_guard lock(mutex_);
    publishers_.push_back(std::move(publisher));
}

void PublishPoint::remove(const Publisher* publisher) {
    std::lock_guard lock(mutex_);
    std::erase_if(publishers_, [&](const auto& p) { return p.get() == publisher; });
}

PublishedReading PublishPoint::publish(const TimerReading& decoded) {
    std::lock_guard lock(mutex_);
    state_.replace_reading(decoded);
    const PublishedReading published{++sequence_, state_.reading()};
    for (const auto& publisher : publishers_) {
        try {
            publisher->publish(published);
        } catch (...) {
            // A publisher reports its own failures; the others still get the reading.
        }
    }
    return published;
}

PublishedReading PublishPoint::latest() const {
    std::lock_guard lock(mutex_);
    return {sequence_, state_.reading()};
}
