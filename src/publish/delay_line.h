#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "publish/publisher.h"
#include "publish/release_schedule.h"

// What a way out gets from the publish point, held as it came.
using HeldPublication = std::variant<PublishedReading, std::shared_ptr<const ClockUpdate>>;

// One way out's delay: what the publish point gives it is handed on to `release` at its
// arrival plus the delay, in order, from a thread of its own that sleeps until the next item
// is due, and for good while none is held. With no delay and nothing held, offer() says so and
// the caller hands the item on itself: an undelayed way out costs what it did, with no thread.
class DelayLine {
public:
    using Clock = std::chrono::steady_clock;
    using Release = std::function<void(const HeldPublication&)>;

    // 60 s at 50 readings a second.
    static constexpr std::size_t kHeldLimit = 3000;

    explicit DelayLine(Release release);
    // stop().
    ~DelayLine();
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // Publish-point thread, one call at a time. True when the caller must hand the item on now
    // itself; else it is held.
    bool offer(const HeldPublication& item, Clock::time_point arrival);
    // Ends the line's thread; what it still holds is not handed on (the program is closing,
    // those readings belonged to a picture still to come), and from now on offer() hands
    // everything straight back. Any thread but the line's own; safe to call twice.
    void stop();
    // Takes effect on the next release: held items now overdue go at once.
    void set_delay(std::chrono::milliseconds delay);
    std::chrono::milliseconds delay() const;
    std::size_t held() const;
    // Items handed on by the line's own thread.
    std::uint64_t released() const { return released_.load(std::memory_order_relaxed); }

    // When a reading reached the engine: its frame's last byte.
    static Clock::time_point arrival_of(const PublishedReading& reading);

private:
    void run();

    Release release_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ReleaseSchedule<HeldPublication> schedule_{kHeldLimit};
    // Handing items on outside the lock; a new item must wait behind them.
    bool releasing_ = false;
    bool stopping_ = false;
    std::atomic<std::uint64_t> released_{0};
    // Started with the first item held.
    std::thread thread_;
};

// A way out behind its own delay line: a publisher that holds what it is given and passes it,
// in order, to the publishers behind it.
class DelayedPublisher : public Publisher {
public:
    explicit DelayedPublisher(std::vector<std::shared_ptr<Publisher>> behind);

    void publish(const PublishedReading& reading) override;
    void publish_clock(const std::shared_ptr<const ClockUpdate>& update) override;

    DelayLine& line() { return line_; }
    const DelayLine& line() const { return line_; }

private:
    void pass_on(const HeldPublication& item);

    std::vector<std::shared_ptr<Publisher>> behind_;
    // Last: its thread uses what is above.
    DelayLine line_;
};
