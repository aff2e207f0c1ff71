#pragma once

#include <array>
#include <chrono>
#include <string>

#include "publish/http/http_request_head.h"
#include "publish/socket_descriptor.h"

class RequestHandler;
struct HttpAnswer;

// One client connection on the service thread, on a native non-blocking socket. It takes the
// request head (and a short body, kMaxBodyBytes at most) as the bytes arrive, never waiting for
// them, answers once they are complete (or rejects them), and is finished after the answer's
// body: one request per connection. Closing the
// socket is the destructor's job.
class HttpConnection {
public:
    using SteadyClock = std::chrono::steady_clock;

    // What the connection waits for next; `stream`: the request asked for an event stream,
    // and the server either takes the connection over (release()) or answers it (answer_now()).
    enum class Wait { readable, writable, nothing, stream };

    // A settings member's new value is small; a longer body is refused (413) unread.
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024;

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
    // The stream asked for also carries the log.
    bool stream_takes_log() const { return stream_log_; }

    SocketDescriptor descriptor() const { return descriptor_; }
    SteadyClock::time_point opened_at() const { return opened_at_; }
    bool answered() const { return answered_; }

private:
    Wait answer(HttpAnswer&& answer);
    Wait answer_request(const RequestHandler& handler);
    // Takes body bytes from a chunk; true once the body is whole.
    bool take_body(std::string_view bytes);
    Wait send_pending();
    void drain_input();

    SocketDescriptor descriptor_;
    SteadyClock::time_point opened_at_;
    HttpRequestHead head_;
    bool head_done_ = false;
    std::string body_;
    // Body bytes taken (the body itself is handed to the answer).
    std::size_t body_read_ = 0;
    std::size_t received_bytes_ = 0;
    // The last read filled the buffer: more may be waiting.
    bool more_may_wait_ = false;
    bool answered_ = false;
    bool stream_log_ = false;
    // The head and the body, sent as two writes.
    std::array<std::string, 2> parts_;
    std::size_t part_ = 0;
    std::size_t sent_ = 0;
};
