#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "publish/publisher.h"
#include "publish/wake_socket.h"
#include "shared/local_time.h"
#include "shared/output_record.h"

// One event of the clock's stream, its text shared by every stream that sends it.
struct StreamEvent {
    std::uint64_t id = 0;
    std::shared_ptr<const std::string> text;
};

// The way out to the HTTP service's event streams. publish() runs on the decoding thread: it
// renders the event once (the /api/time body of the reading, numbered with its sequence), queues
// it and wakes the service thread, which sends it to every stream; it never waits for a client.
// The queue is bounded: a service thread held up past it loses the oldest events, and each
// stream then goes on from the newest.
class TimeEventFeed : public Publisher {
public:
    static constexpr std::size_t kQueueLimit = 256;

    // Throws std::runtime_error when the wake-up socket cannot be made.
    TimeEventFeed();

    void publish(const PublishedReading& published) override;

    // On the service thread: the events queued since the last call, oldest first.
    std::vector<StreamEvent> take();
    // The event a new stream opens with: the latest reading as /api/time answers it now, under
    // the sequence it was published with (0 before the first).
    StreamEvent opening(WallClock::time_point now) const;
    // Readable while events wait; drain_wake() before take().
    SocketDescriptor wake_descriptor() const { return wake_.descriptor(); }
    void drain_wake() { wake_.drain(); }
    // Wakes the service thread without an event (a stop).
    void wake() { wake_.signal(); }

private:
    mutable std::mutex mutex_;
    std::deque<StreamEvent> queued_;
    std::uint64_t latest_id_ = 0;
    CurrentReading latest_;
    WakeSocket wake_;
};
