#include "publish/latest_wins_publisher.h"

LatestWinsPublisher::~LatestWinsPublisher() {
    stop();
}

void LatestWinsPublisher::publish(const PublishedReading& reading) {
    {
        std::lock_guard lock(mutex_);
        if (waiting_)
            ++replaced_;
        waiting_ = reading;
    }
    wake_.notify_one();
}

std::uint64_t LatestWinsPublisher::replaced() const {
    std::lock_guard lock(mutex_);
    return replaced_;
}

void LatestWinsPublisher::start() {
    thread_ = std::thread([this] { run(); });
}

void LatestWinsPublisher::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void LatestWinsPublisher::run() {
    std::unique_lock lock(mutex_);
    while (!stop_requested_) {
        const bool woken =
            wake_.wait_for(lock, idle_period(), [this] { return stop_requested_ || waiting_; });
        if (stop_requested_)
            break;
        std::optional<PublishedReading> next;
        next.swap(waiting_);
        lock.unlock();
        try {
            if (woken && next)
                send(*next);
            else
                on_idle();
        } catch (...) {
            // send() reports its own failures; the thread goes on with the next reading.
        }
        lock.lock();
    }
}
