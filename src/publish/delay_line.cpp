#include "publish/delay_line.h"

#include <vector>

#ifdef __linux__
#include <sys/prctl.h>
#endif

DelayLine::DelayLine(Release release) : release_(std::move(release)) {}

DelayLine::~DelayLine() {
    stop();
}

void DelayLine::stop() {
    std::thread ending;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ending = std::move(thread_);
    }
    changed_.notify_one();
    if (ending.joinable())
        ending.join();
}

DelayLine::Clock::time_point DelayLine::arrival_of(const PublishedReading& reading) {
    return reading.clock ? reading.clock->clock.received.steady : Clock::now();
}

bool DelayLine::offer(const HeldPublication& item, Clock::time_point arrival) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || (schedule_.delay().count() == 0 && schedule_.empty() && !releasing_))
            return true;
        schedule_.hold(item, arrival);
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    changed_.notify_one();
    return false;
}

void DelayLine::set_delay(std::chrono::milliseconds delay) {
    {
        std::lock_guard lock(mutex_);
        schedule_.set_delay(delay);
    }
    changed_.notify_one();
}

std::chrono::milliseconds DelayLine::delay() const {
    std::lock_guard lock(mutex_);
    return schedule_.delay();
}

std::size_t DelayLine::held() const {
    std::lock_guard lock(mutex_);
    return schedule_.held();
}

void DelayLine::run() {
#ifdef __linux__
    // The timed wait may otherwise end up to the default 50 us late, on top of the scheduler.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const std::optional<Clock::time_point> due = schedule_.next_due();
        if (!due) {
            changed_.wait(lock);
            continue;
        }
        if (*due > Clock::now()) {
            changed_.wait_until(lock, *due);
            continue;
        }
        const std::vector<HeldPublication> items = schedule_.take_due(Clock::now());
        releasing_ = true;
        lock.unlock();
        for (const HeldPublication& item : items) {
            try {
                release_(item);
            } catch (...) {
                // A way out reports its own failures; the next item still goes.
            }
            released_.fetch_add(1, std::memory_order_relaxed);
        }
        lock.lock();
        releasing_ = false;
    }
}

DelayedPublisher::DelayedPublisher(std::vector<std::shared_ptr<Publisher>> behind)
    : behind_(std::move(behind)), line_([this](const HeldPublication& item) { pass_on(item); }) {}

void DelayedPublisher::publish(const PublishedReading& reading) {
    if (line_.offer(reading, DelayLine::arrival_of(reading)))
        pass_on(reading);
}

void DelayedPublisher::publish_clock(const std::shared_ptr<const ClockUpdate>& update) {
    if (line_.offer(update, DelayLine::Clock::now()))
        pass_on(update);
}

void DelayedPublisher::pass_on(const HeldPublication& item) {
    for (const auto& publisher : behind_) {
        try {
            if (const auto* reading = std::get_if<PublishedReading>(&item))
                publisher->publish(*reading);
            else
                publisher->publish_clock(std::get<std::shared_ptr<const ClockUpdate>>(item));
        } catch (...) {
        }
    }
}
