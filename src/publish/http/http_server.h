#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "publish/http/http_connection.h"
#include "publish/http/http_event_stream.h"
#include "publish/http/http_request_handler.h"
#include "publish/http/time_event_feed.h"
#include "publish/socket_io.h"

// Why the serving loop could not go on.
struct HttpLoopFailure {
    std::string kind;
    std::string error;
    std::string where;
};

// The accepting and answering loop of the service thread: one wait on every socket at once,
// then whatever is ready is served, so a slow or silent client never holds up another answer.
// A client that has not completed its request head within the time-out is closed; the number
// of open connections is bounded, and when it is reached the oldest unanswered one makes room
// for the newcomer, so polls keep being served whatever else connects.
//
// Event streams (a route whose answer opens one) stay open after their head and get every event
// of the feed, woken by it; they are bounded in number, in all and per client address (see
// admit_stream), and one whose client stops reading is closed once its bytes have waited for
// room too long.
class HttpServer {
public:
    struct Limits {
        std::chrono::milliseconds head_timeout{5000};
        int max_connections = 128;
        int max_streams = 64;
        std::chrono::milliseconds stream_stall_limit{2000};
        std::chrono::milliseconds keep_alive_period{15000};
        int max_streams_per_address = 16;
    };
    using LogSink = RequestHandler::LogSink;

    // `counters`, when given, follow the open and dropped connections; `events`, when given,
    // feeds the event streams (without it a stream request is answered 503).
    HttpServer(RequestHandler handler, Limits limits, LogSink log,
               std::shared_ptr<HttpCounters> counters = {},
               std::shared_ptr<TimeEventFeed> events = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Takes over a non-blocking listening descriptor (closing it when done) and serves until
    // stop is set. With an event feed, whoever sets stop wakes the feed and the loop sleeps
    // until a socket, a wake-up or its next deadline; without one it looks at stop every
    // kStopCheckMs. Returns the failure that ended the loop, if one did.
    std::optional<HttpLoopFailure> serve(SocketDescriptor listening_descriptor,
                                         const std::atomic<bool>& stop);

    static constexpr int kStopCheckMs = 50;

private:
    using SteadyClock = std::chrono::steady_clock;

    // A connection waiting for its client.
    struct Waiting {
        std::unique_ptr<HttpConnection> connection;
        HttpConnection::Wait wait;
    };
    using WaitingList = std::list<Waiting>;
    using StreamList = std::list<std::unique_ptr<HttpEventStream>>;

    int wait_timeout_ms(SteadyClock::time_point now) const;
    void serve_ready(const std::vector<socket_io::Watch>& watches, std::size_t first);
    void serve_ready_streams(const std::vector<socket_io::Watch>& watches, std::size_t first);
    HttpConnection::Wait settle_stream_request(HttpConnection& connection);
    void deliver_events();
    void tend_streams();
    std::optional<HttpLoopFailure> accept_pending();
    void admit(SocketDescriptor descriptor);
    void make_room();
    void close_expired();

    RequestHandler handler_;
    Limits limits_;
    LogSink log_;
    std::shared_ptr<HttpCounters> counters_;
    SocketDescriptor listener_ = -1;
    // Accepting pauses while the system is out of descriptors or memory.
    SteadyClock::time_point accept_resume_at_{};
    // In the order they were accepted, which is also the order of their deadlines.
    WaitingList waiting_;
    std::shared_ptr<TimeEventFeed> events_;
    StreamList streams_;
};
