#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "publish/http/http_service.h"

// Starts and stops the HTTP time service. The start (the port check, the loopback probe, the
// address lookup, the listening socket, the service thread and the settling second) runs on a
// thread of its own, so the window keeps showing the clock meanwhile; its outcome is reported
// at the end. A stop cancels a start in progress and waits for it. start() and stop() are
// called from one thread.
class WebServiceControl {
public:
    using LogSink = std::function<void(std::string_view)>;

    struct Outcome {
        enum class Kind {
            started,    // running: port and address set
            refused,    // the port is taken or the system refused it: message for a box
            abandoned,  // any other failure, already logged: message is the logged line
            cancelled,  // a stop came first
        };
        Kind kind = Kind::abandoned;
        std::uint16_t port = 0;
        std::string address;
        std::string message;
    };
    using OutcomeSink = std::function<void(const Outcome&)>;

    enum class StopResult { not_running, stopped, failed };

    struct Sinks {
        LogSink start_log;                  // lines of the start sequence
        LogSink request_log;                // lines of the service thread
        std::function<void()> loop_failed;  // on the service thread: its loop ended on a failure
    };

    WebServiceControl(HttpService::RecordSource records, Sinks sinks);
    ~WebServiceControl();
    WebServiceControl(const WebServiceControl&) = delete;
    WebServiceControl& operator=(const WebServiceControl&) = delete;

    // Begins a start from the web port entry's text; `done` is called on the start's thread.
    // A start or a running service is stopped first.
    void start(std::string port_entry, OutcomeSink done);

    // Cancels a start in progress (waiting for it), then stops a running service. `error`
    // receives the description of a failed stop.
    StopResult stop(std::string* error = nullptr);

    // A path the service answers besides the time targets, from the next start on.
    void add_route(HttpRoute route);
    // The one address the service listens on from the next start on; empty: every address.
    void set_bind_address(std::string address) { bind_address_ = std::move(address); }
    // What the service's event streams send, from the next start on.
    void set_event_feed(std::shared_ptr<TimeEventFeed> events) { events_ = std::move(events); }

    // The requests and connections of every service started here.
    const HttpCounters& counters() const { return *counters_; }

    bool running() const;
    // The port of the running service, 0 when none runs.
    std::uint16_t port() const;

private:
    Outcome run_start(const std::string& port_entry, const std::vector<HttpRoute>& routes,
                      const std::string& bind_address);
    bool wait_unless_cancelled(std::chrono::milliseconds period);

    HttpService::RecordSource records_;
    Sinks sinks_;
    std::vector<HttpRoute> routes_;
    std::string bind_address_;
    std::shared_ptr<TimeEventFeed> events_;
    const std::shared_ptr<HttpCounters> counters_ = std::make_shared<HttpCounters>();
    std::thread starter_;
    std::atomic<bool> cancel_{false};
    mutable std::mutex mutex_;
    std::condition_variable cancelled_;
    std::unique_ptr<HttpService> service_;
};
