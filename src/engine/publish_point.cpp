/*
 * Numbers each decoded reading, runs it through the clock tracker and hands the result to the
 * publishers, all under mutex_. A second lock guards only the stored clock; it is taken inside
 * mutex_ and never the other way round, which keeps the two from deadlocking. Going stale takes
 * the same path but sends only the clock, without a new number.
 */
#include "engine/publish_point.h"

#include <algorithm>

void PublishPoint::add(std::shared_ptr<Publisher> publisher) {
    std::lock_guard lock(mutex_);
    publishers_.push_back(std::move(publisher));
}

// publish() holds the same lock through its whole loop, so once this returns no call to the
// publisher from here is under way or will follow.
void PublishPoint::remove(const Publisher* publisher) {
    std::lock_guard lock(mutex_);
    std::erase_if(publishers_, [&](const auto& p) { return p.get() == publisher; });
}

PublishedReading PublishPoint::publish(const TimerReading& decoded, const FrameArrival& arrival,
                                       bool from_console) {
    std::lock_guard lock(mutex_);
    state_.replace_reading(decoded);
    auto update = std::make_shared<ClockUpdate>();
    // Liveness changes before the frame is tracked, so its events come ahead of the frame's own in
    // the list.
    if (from_console)
        update->events = tracker_.set_live(true);
    const ClockValues values = clock_values(decoded);
    for (GameEvent event : tracker_.on_frame(values.game_ms, values.shot_ms, arrival.steady))
        update->events.push_back(event);
    ClockSnapshot clock;
    clock.seq = ++sequence_;
    clock.values = values;
    clock.received = arrival;
    update->clock = take_tracker_state(std::move(clock));
    const PublishedReading published{sequence_, state_.reading(), std::move(update)};
    for (const auto& publisher : publishers_) {
        try {
            publisher->publish(published);
        } catch (...) {
            // A publisher reports its own failures; the others still get the reading.
        }
    }
    return published;
}

void PublishPoint::mark_stale() {
    std::lock_guard lock(mutex_);
    auto update = std::make_shared<ClockUpdate>();
    update->events = tracker_.set_live(false);
    // No events means the clock was not live before: a second call in a row sends nothing.
    if (update->events.empty())
        return;
    // Starts from the last clock, so its seq, values and arrival stay and only the tracker's flags
    // change.
    update->clock = take_tracker_state(this->clock());
    const std::shared_ptr<const ClockUpdate> shared = std::move(update);
    for (const auto& publisher : publishers_) {
        try {
            publisher->publish_clock(shared);
        } catch (...) {
        }
    }
}

ClockSnapshot PublishPoint::take_tracker_state(ClockSnapshot clock) {
    clock.game_running = tracker_.game_running();
    clock.shot_running = tracker_.shot_running();
    clock.live = tracker_.live();
    std::lock_guard lock(clock_mutex_);
    clock_ = clock;
    return clock;
}

PublishedReading PublishPoint::latest() const {
    std::lock_guard lock(mutex_);
    // Carries no clock update: events belong to the moment they were published and are not
    // repeated.
    return {sequence_, state_.reading(), nullptr};
}

ClockSnapshot PublishPoint::clock() const {
    std::lock_guard lock(clock_mutex_);
    return clock_;
}
