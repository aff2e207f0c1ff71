#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "publish/publisher.h"
#include "shared/shared_state.h"
#include "timer/timer_reading.h"

// Where each decoded reading goes out: it replaces the current reading (which the HTTP time
// service answers from) and is handed, numbered, to every publisher in the order they were
// added. One reading at a time, so that every publisher sees the same readings in the same
// order even when a test frame from the window meets a frame from the serial reader.
class PublishPoint {
public:
    explicit PublishPoint(SharedState& state) : state_(state) {}

    void add(std::shared_ptr<Publisher> publisher);
    void remove(const Publisher* publisher);

    // Returns the reading as published.
    PublishedReading publish(const TimerReading& decoded);

    // The current reading with the number it was published under (0 before the first).
    PublishedReading latest() const;

private:
    SharedState& state_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Publisher>> publishers_;
    std::uint64_t sequence_ = 0;
};
