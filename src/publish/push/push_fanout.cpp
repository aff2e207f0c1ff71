#include "publish/push/push_fanout.h"

DelayLine& PushFanout::add(std::shared_ptr<PushPublisher> target) {
    PushPublisher* publisher = target.get();
    auto line = std::make_unique<DelayLine>([publisher](const HeldPublication& item) {
        if (const auto* reading = std::get_if<PublishedReading>(&item))
            publisher->publish(*reading);
        else
            publisher->publish_clock(std::get<std::shared_ptr<const ClockUpdate>>(item));
    });
    targets_.push_back({std::move(target), std::move(line)});
    return *targets_.back().line;
}

void PushFanout::publish(const PublishedReading& reading) {
    const auto arrival = DelayLine::arrival_of(reading);
    bool left = false;
    for (const Target& target : targets_) {
        if (target.line->offer(reading, arrival)) {
            target.publisher->leave(reading);
            left = true;
        }
    }
    if (left)
        bell_->ring();
}

void PushFanout::publish_clock(const std::shared_ptr<const ClockUpdate>& update) {
    const auto arrival = DelayLine::Clock::now();
    bool left = false;
    for (const Target& target : targets_) {
        if (target.line->offer(update, arrival)) {
            target.publisher->leave_clock(update);
            left = true;
        }
    }
    if (left)
        bell_->ring();
}
