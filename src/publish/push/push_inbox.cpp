#include "publish/push/push_inbox.h"

void PushInbox::put(const PublishedReading& reading) {
    std::lock_guard lock(mutex_);
    waiting_reading_ = reading.reading;
    if (reading.clock)
        waiting_clock_ = reading.clock;
}

void PushInbox::put_clock(std::shared_ptr<const ClockUpdate> update) {
    std::lock_guard lock(mutex_);
    waiting_clock_ = std::move(update);
}

std::optional<PushValues> PushInbox::take() {
    std::optional<CurrentReading> reading;
    std::shared_ptr<const ClockUpdate> clock;
    {
        std::lock_guard lock(mutex_);
        reading.swap(waiting_reading_);
        clock.swap(waiting_clock_);
    }
    if (!reading && !clock)
        return std::nullopt;
    if (reading)
        reading_ = std::move(reading);
    if (clock)
        clock_ = std::move(clock);
    if (!reading_)
        return std::nullopt;  // the clock alone is not a reading to show
    return PushValues(*reading_, clock_ ? &clock_->clock : nullptr, WallClock::now());
}
