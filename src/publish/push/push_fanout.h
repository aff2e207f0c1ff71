#pragma once

#include <memory>
#include <vector>

#include "publish/delay_line.h"
#include "publish/push/push_publisher.h"
#include "publish/wake_bell.h"

// The push targets as one way out of the publish point: each reading is left with every target,
// then the bell wakes all that were made with it at once, so what a frame costs the serial
// reader does not grow with the number of targets. The targets are given before the fan-out is
// added to the publish point and stay the same while it is there. Each target has a delay line
// of its own: a delayed target gets the reading from its line's thread later, waking itself; one
// without delay is left it at once, as before.
class PushFanout : public Publisher {
public:
    PushFanout() : bell_(std::make_shared<WakeBell>()) {}

    // For the targets to be made with.
    const std::shared_ptr<WakeBell>& bell() const { return bell_; }
    // Returns the target's delay line.
    DelayLine& add(std::shared_ptr<PushPublisher> target);
    bool empty() const { return targets_.empty(); }

    void publish(const PublishedReading& reading) override;
    void publish_clock(const std::shared_ptr<const ClockUpdate>& update) override;

private:
    struct Target {
        std::shared_ptr<PushPublisher> publisher;
        std::unique_ptr<DelayLine> line;
    };
    const std::shared_ptr<WakeBell> bell_;
    std::vector<Target> targets_;
};
