#pragma once

#include <array>
#include <chrono>
#include <string>

#include "publish/http/http_request_head.h"
#include "publish/socket_descriptor.h"

class RequestHandler;
struct HttpAnswer;

// One client connection on the service thread, on a native non-blocking socket. It takes the
// request head as the bytes arrive, never waiting for them, answers once the head is complete
// (or rejects it), and is finished after the body: one request per connection. Closing the
// socket is the destructor's job.
class HttpConnection {
public:
    using SteadyClock = std::chrono::steady_clock;

    // What the connection waits for next; `stream`: the request asked for an event stream,
    // and the server either takes the connection over (release()) or answers it (answer_now()).
    enum class Wait { readable, writable, nothing, stream };

    HttpConnection(SocketDescriptor descriptor, SteadyClock::time_point opened_at);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // Reads whatever has arrived; answers through the handler once the head is complete.
    Wait on_readable(const RequestHandler& handler);
    // Sends what the socket could not take at once.
    Wait on_writable();

    // For a request that did not get its answer from the handler (a stream refused).
    Wait answer_now(HttpAnswer&& answer);
    // Hands the socket over (the new owner closes it) with the stream's head.
    SocketDescriptor release();
    std::string take_stream_head() { return std::move(parts_[0]); }

    SocketDescriptor descriptor() const { return descriptor_; }
    SteadyClock::time_point opened_at() const { return opened_at_; }
    bool answered() const { return answered_; }

private:
    Wait answer(HttpAnswer&& answer);
    Wait send_pending();
    void drain_input();

    SocketDescriptor descriptor_;
    SteadyClock::time_point opened_at_;
    HttpRequestHead head_;
    std::size_t received_bytes_ = 0;
    // The last read filled the buffer: more may be waiting.
    bool more_may_wait_ = false;
    bool answered_ = false;
    // The head and the body, sent as two writes.
    std::array<std::string, 2> parts_;
    std::size_t part_ = 0;
    std::size_t sent_ = 0;
};
