#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "publish/publisher.h"

// A publisher that does I/O of its own (a network, a broker): publish() only leaves the reading
// in a one-place slot and wakes the publisher's own thread, so the serial reader never waits for
// it. A reading that has not been sent yet when a newer one comes is replaced: a slow way out
// shows the newest clock late, never an old one.
class LatestWinsPublisher : public Publisher {
public:
    ~LatestWinsPublisher() override;

    void publish(const PublishedReading& reading) final;

    // Readings replaced by a newer one before they were sent.
    std::uint64_t replaced() const;

protected:
    // Starts the thread; call at the end of the derived constructor.
    void start();
    // Asks the thread to stop and waits for it; call first in the derived destructor, before
    // anything send() uses is destroyed. Safe to call more than once.
    void stop();

    // On the publisher's thread: sends one reading.
    virtual void send(const PublishedReading& reading) = 0;
    // On the publisher's thread, when nothing was published for idle_period() (keep-alives,
    // periodic reports).
    virtual void on_idle() {}
    virtual std::chrono::milliseconds idle_period() const { return std::chrono::hours(1); }

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<PublishedReading> waiting_;
    std::uint64_t replaced_ = 0;
    bool stop_requested_ = false;
    std::thread thread_;
};
