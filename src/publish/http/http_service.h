#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "publish/http/http_counters.h"
#include "publish/http/http_listen_socket.h"
#include "publish/http/http_request_handler.h"
#include "publish/http/time_event_feed.h"

struct HttpServiceConfig {
    std::uint16_t port = 8081;
    // Connections the system queues before the service thread accepts them. A connection that
    // finds the queue full is dropped and its client retries only a second later, a frozen
    // clock on air; at 5, a few pollers firing together already overflowed it, so the queue
    // holds as many as the service keeps open.
    int backlog = 128;
    // A client that has not sent its whole request head by then is closed.
    std::chrono::milliseconds head_timeout{5000};
    // Open connections at most; memory stays bounded however many clients connect.
    int max_connections = 128;
    // Paths answered besides the time targets.
    std::vector<HttpRoute> routes{};
    // Where requests and connections are counted; none: not counted.
    std::shared_ptr<HttpCounters> counters{};
    // What the event streams send (a route whose answer opens a stream); none: no streams.
    std::shared_ptr<TimeEventFeed> events{};
    // Event streams open at most; when all are taken, the busiest client address gives up its
    // oldest one for the next.
    int max_streams = 64;
    // A stream whose bytes wait this long for room in its socket is closed: its client has
    // stopped reading, and holding on to it would only grow what it is owed.
    std::chrono::milliseconds stream_stall_limit{2000};
    // A comment goes to a stream after this long without an event.
    std::chrono::milliseconds keep_alive_period{15000};
    // Event streams of one client address at most; the next one from it is answered 503.
    int max_streams_per_address = 16;
    // The numeric IPv4 address listened on; empty: every address of the machine.
    std::string bind_address{};
};

// The HTTP time service: a listening socket (on 0.0.0.0 unless bound to one address) and the thread
// that answers on it. listen(), start() and stop() are called on one thread (the UI thread); the
// service thread never waits for it. The service thread runs its own wait-and-serve loop on native
// sockets and prints its start and stop traces to the console; request log lines go to the log
// sink.
class HttpService {
public:
    using RecordSource = RequestHandler::RecordSource;
    using LogSink = RequestHandler::LogSink;
    // Called on the service thread when its loop has ended with a failure.
    using FailureSink = std::function<void()>;

    HttpService(HttpServiceConfig config, RecordSource record_source, LogSink log,
                FailureSink on_failure = {});
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Creates the listening socket; throws ListenSocketError when the system refuses it.
    void listen();
    // Starts the service thread; throws std::runtime_error when it cannot be started.
    void start();
    // Asks the loop to stop and waits for it (at once when it has an event feed to wake it,
    // else within 50 ms; it never blocks on a client), then closes the listening socket and
    // every connection and stream. Safe to call more than once.
    void stop();

    // The port listened on (the one chosen by the system when configured as 0).
    std::uint16_t port() const { return socket_.port(); }

private:
    HttpServiceConfig config_;
    RequestHandler handler_;
    LogSink log_;
    FailureSink on_failure_;
    void run();

    ListenSocket socket_;
    std::atomic<bool> stop_requested_{false};
    std::thread thread_;
};
