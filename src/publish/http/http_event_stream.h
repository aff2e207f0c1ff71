#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "publish/http/event_outbox.h"
#include "publish/http/time_event_feed.h"
#include "publish/socket_descriptor.h"

// One client of /api/events on the service thread, after its head was read: the stream's head,
// then events, written without ever waiting (what the socket does not take stays in a bounded
// outbox). Each event goes out once and in order; one the stream has passed (queued before the
// stream opened) is skipped. Closing the socket is the destructor's job.
class HttpEventStream {
public:
    using SteadyClock = std::chrono::steady_clock;

    // Queues the head and the opening event; the first on_writable() sends them. The stream
    // keeps the feed's listener as long as it lives.
    // `client` is the address the stream's client connects from.
    HttpEventStream(SocketDescriptor descriptor, std::string client, std::string head,
                    TimeEventFeed::Opened opened, SteadyClock::time_point now);
    ~HttpEventStream();
    HttpEventStream(const HttpEventStream&) = delete;
    HttpEventStream& operator=(const HttpEventStream&) = delete;

    // Each returns false when the stream is finished: the client left or sending failed.
    bool offer(const StreamEvent& event, SteadyClock::time_point now);
    // Sends a keep-alive comment if nothing was offered for `period`.
    bool keep_alive(SteadyClock::time_point now, std::chrono::milliseconds period);
    // Also tried before a stalled stream is given up: room made since counts as reading.
    bool on_writable(SteadyClock::time_point now);
    // The client sent something (dropped) or closed its side.
    bool on_readable();

    // Whether the log's events are offered to it.
    void set_takes_log(bool takes) { takes_log_ = takes; }
    bool takes_log() const { return takes_log_; }

    // Bytes wait for room in the socket.
    bool wants_writable() const { return !outbox_.empty(); }
    // Bytes have waited for room since this moment, and the client has taken none since.
    std::optional<SteadyClock::time_point> stalled_since() const { return stalled_since_; }
    // When keep_alive() next has a comment to send, if nothing is offered before.
    SteadyClock::time_point keep_alive_due(std::chrono::milliseconds period) const {
        return last_offered_ + period;
    }
    SocketDescriptor descriptor() const { return descriptor_; }
    const std::string& client() const { return client_; }

private:
    bool queue(EventOutbox::Piece piece, SteadyClock::time_point now);
    bool flush(SteadyClock::time_point now);

    SocketDescriptor descriptor_;
    std::string client_;
    TimeEventFeed::Listener listener_;
    EventOutbox outbox_;
    std::uint64_t last_order_ = 0;
    SteadyClock::time_point last_offered_;
    bool takes_log_ = false;
    std::optional<SteadyClock::time_point> stalled_since_;
};
