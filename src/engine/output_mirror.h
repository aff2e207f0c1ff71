#pragma once

#include <memory>
#include <mutex>

#include "publish/publisher.h"
#include "shared/clock_snapshot.h"
#include "shared/shared_state.h"

// The reading and the clock as the output's way out carries them, behind its delay: what the
// output file, /api/time and /api/clock answer from. First behind the output's delay line, so
// the file written after it holds its reading. Without a delay it follows the live reading.
class OutputMirror : public Publisher {
public:
    explicit OutputMirror(SharedState& state) : state_(state) {}

    void publish(const PublishedReading& published) override {
        state_.replace_reading(published.reading);
        if (published.clock)
            set_clock(published.clock->clock);
    }
    void publish_clock(const std::shared_ptr<const ClockUpdate>& update) override {
        set_clock(update->clock);
    }

    // Any thread (/api/clock on the service's).
    ClockSnapshot clock() const {
        std::lock_guard lock(mutex_);
        return clock_;
    }

private:
    void set_clock(const ClockSnapshot& clock) {
        std::lock_guard lock(mutex_);
        clock_ = clock;
    }

    SharedState& state_;
    mutable std::mutex mutex_;
    ClockSnapshot clock_;
};
