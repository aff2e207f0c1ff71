#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "publish/publisher.h"
#include "publish/push/push_values.h"

// Where the publish point leaves the newest reading for a push target's thread: one place, so a
// reading the thread has not taken yet is replaced by a newer one and the serial reader never
// waits. The thread turns what it takes into the values it pushes.
class PushInbox {
public:
    // Any thread.
    void put(const PublishedReading& reading);
    void put_clock(std::shared_ptr<const ClockUpdate> update);

    // The target's thread: the values of the newest reading with the newest clock, when
    // anything came since the last call and a reading was ever put.
    std::optional<PushValues> take();

private:
    std::mutex mutex_;
    std::optional<CurrentReading> waiting_reading_;
    std::shared_ptr<const ClockUpdate> waiting_clock_;
    // The taking thread's own.
    std::optional<CurrentReading> reading_;
    std::shared_ptr<const ClockUpdate> clock_;
};
