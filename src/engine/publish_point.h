#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "publish/publisher.h"
#include "shared/clock_snapshot.h"
#include "shared/clock_tracker.h"
#include "shared/frame_arrival.h"
#include "shared/shared_state.h"
#include "shared/timer_reading.h"

// Where each decoded reading goes out: it replaces the current reading (which the HTTP time
// service answers from) and is handed, numbered, to every publisher in the order they were
// added. One reading at a time, so that every publisher sees the same readings in the same
// order even when a test frame from the window meets a frame from the serial reader. The clock
// as data (ClockTracker) follows the same readings, so its events fire on readings on air only.
class PublishPoint {
public:
    explicit PublishPoint(SharedState& state) : state_(state) {}

    void add(std::shared_ptr<Publisher> publisher);
    void remove(const Publisher* publisher);

    // Returns the reading as published. A reading from the console makes the clock live; a
    // typed one leaves liveness as it was.
    PublishedReading publish(const TimerReading& decoded,
                             const FrameArrival& arrival = FrameArrival::now(),
                             bool from_console = false);

    // The console fell silent or the port went away: the clock is stale until the next reading
    // from the console. The publishers hear of it only when it changes something.
    void mark_stale();

    // The current reading with the number it was published under (0 before the first).
    PublishedReading latest() const;
    // The clock as data now.
    ClockSnapshot clock() const;

private:
    // Under mutex_: the clock after the tracker's latest change, as the publishers get it.
    ClockSnapshot take_tracker_state(ClockSnapshot clock);

    SharedState& state_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Publisher>> publishers_;
    std::uint64_t sequence_ = 0;
    ClockTracker tracker_;
    // Its own lock: /api/clock reads it on the service thread and must not wait while the
    // publishers (the output file among them) take a reading.
    mutable std::mutex clock_mutex_;
    ClockSnapshot clock_;
};
