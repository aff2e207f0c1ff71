#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "publish/publisher.h"
#include "publish/wake_socket.h"
#include "shared/local_time.h"
#include "shared/output_record.h"

// What one publication puts on the streams (the time event, then the clock and game events it
// brought), its text shared by every stream that sends it. `order` numbers them in the feed; a
// stream skips what it was opened after.
struct StreamEvent {
    std::uint64_t order = 0;
    std::shared_ptr<const std::string> text;
    // An activity log line: only the streams that asked for the log get it.
    bool log = false;
};

// The way out to the HTTP service's event streams. publish() runs on the decoding thread: it
// renders the events once (the /api/time body of the reading, numbered with its sequence; the
// /api/clock object; one event per game event), queues them as one piece and wakes the service
// thread, which sends it to every stream; it never waits for a client. One piece per
// publication keeps a time event whole in a stream that lags: the newest piece replaces a
// waiting one as a newest time event did before.
// The queue is bounded: a service thread held up past it loses the oldest events, and each
// stream then goes on from the newest.
// While no stream is open nothing is rendered, queued or woken: publish() only notes the latest
// reading and clock, which the next stream opens with.
class TimeEventFeed : public Publisher {
public:
    static constexpr std::size_t kQueueLimit = 256;

    // Held by each open stream: while one is held, publications are rendered and queued.
    class Listener {
    public:
        Listener() = default;
        ~Listener() { release(); }
        Listener(Listener&& other) noexcept : feed_(std::exchange(other.feed_, nullptr)) {}
        Listener& operator=(Listener&& other) noexcept {
            if (this != &other) {
                release();
                feed_ = std::exchange(other.feed_, nullptr);
            }
            return *this;
        }

    private:
        friend class TimeEventFeed;
        explicit Listener(TimeEventFeed* feed) : feed_(feed) {}
        void release();
        TimeEventFeed* feed_ = nullptr;
    };
    struct Opened {
        StreamEvent opening;
        Listener listener;
    };

    // Throws std::runtime_error when the wake-up socket cannot be made.
    TimeEventFeed();

    void publish(const PublishedReading& published) override;
    void publish_clock(const std::shared_ptr<const ClockUpdate>& update) override;
    // An operator's log line, as a "log" event for the streams that take the log; any thread,
    // nothing while no stream is open.
    void publish_log(std::string_view line);

    // On the service thread: the events queued since the last call, oldest first.
    std::vector<StreamEvent> take();
    // A new stream: what it opens with (the latest reading as /api/time answers it now, under
    // the sequence it was published with, 0 before the first, then the clock as /api/clock does)
    // and its hold on the feed, to be kept as long as the stream; the feed outlives it. Every
    // publication after the opening is queued for it.
    Opened open_stream(WallClock::time_point now);
    // "stale_output": "blank": a stream opened while the clock is stale, or before any reading,
    // opens without the two broadcast clocks, as /api/time answers then. The next reading brings
    // them back.
    void blank_latest();
    void blank_until_first_reading(bool blank);
    // Readable while events wait; drain_wake() before take().
    SocketDescriptor wake_descriptor() const { return wake_.descriptor(); }
    void drain_wake() { wake_.drain(); }
    // Wakes the service thread without an event (a stop).
    void wake() { wake_.signal(); }

    // Pieces rendered for the streams, and wake-ups of the service thread for them.
    std::uint64_t rendered() const { return rendered_.load(std::memory_order_relaxed); }
    std::uint64_t wake_ups() const { return wake_ups_.load(std::memory_order_relaxed); }
    // Streams holding a listener now.
    int open_streams() const {
        std::lock_guard lock(mutex_);
        return listeners_;
    }

private:
    // Notes the latest reading and clock (either may be none); true when a stream listens.
    bool note_latest(const PublishedReading* reading, const ClockSnapshot* clock);
    // Queues one piece and notes the latest reading and clock it carries.
    void queue(std::string text, const PublishedReading* reading, const ClockSnapshot* clock,
               bool log = false);

    mutable std::mutex mutex_;
    std::deque<StreamEvent> queued_;
    std::uint64_t order_ = 0;
    std::uint64_t latest_id_ = 0;
    CurrentReading latest_;
    bool latest_blanked_ = false;
    ClockSnapshot latest_clock_;
    int listeners_ = 0;
    std::atomic<std::uint64_t> rendered_{0};
    std::atomic<std::uint64_t> wake_ups_{0};
    WakeSocket wake_;
};
