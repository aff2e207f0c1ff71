#include "publish/http/http_connection.h"

#include "publish/http/http_answer.h"
#include "publish/http/http_listen_socket.h"
#include "publish/http/http_request_handler.h"
#include "publish/socket_io.h"

using socket_io::IoStatus;

namespace {
constexpr std::size_t kChunkBytes = 4096;
// What is read and dropped after the answer, at most: a request body, a second request.
constexpr int kDrainChunks = 16;
}  // namespace

HttpConnection::HttpConnection(SocketDescriptor descriptor, SteadyClock::time_point opened_at)
    : descriptor_(descriptor), opened_at_(opened_at) {}

HttpConnection::~HttpConnection() {
    ListenSocket::close_descriptor(descriptor_);
}

HttpConnection::Wait HttpConnection::on_readable(const RequestHandler& handler) {
    if (answered_)
        return send_pending();
    char buffer[kChunkBytes];
    for (;;) {
        const auto read = socket_io::receive(descriptor_, buffer, sizeof buffer);
        if (read.status == IoStatus::would_block)
            return Wait::readable;
        if (read.status != IoStatus::done)
            return Wait::nothing;  // gone before its head ended
        received_bytes_ += read.bytes;
        more_may_wait_ = read.bytes == sizeof buffer;
        const std::string_view chunk(buffer, read.bytes);
        if (head_done_) {
            if (take_body(chunk))
                return answer_request(handler);
            continue;
        }
        const std::size_t before = head_.head_bytes();
        switch (head_.feed(chunk)) {
            case HttpRequestHead::Status::need_more:
                break;
            case HttpRequestHead::Status::complete:
                // Only a control path reads a body; every other request is answered on its
                // head, as it always was, whatever length it announces.
                if (head_.content_length() == 0 ||
                    !handler.takes_whole_request(head_.request_line().target))
                    return answer_request(handler);
                if (head_.content_length() > kMaxBodyBytes)
                    return answer(handler.reject(413, WallClock::now()));
                head_done_ = true;
                if (take_body(chunk.substr(head_.head_bytes() - before)))
                    return answer_request(handler);
                break;
            case HttpRequestHead::Status::rejected:
                return answer(handler.reject(head_.rejection_code(), WallClock::now()));
        }
    }
}

bool HttpConnection::take_body(std::string_view bytes) {
    const std::size_t wanted = head_.content_length() - body_.size();
    body_.append(bytes.substr(0, wanted));
    body_read_ = body_.size();
    return body_.size() == head_.content_length();
}

HttpConnection::Wait HttpConnection::answer_request(const RequestHandler& handler) {
    const HttpRequestLine& line = head_.request_line();
    // A poll: nothing beyond its line matters, and it costs no further system call.
    if (line.method == "GET" && head_.authorization().empty() && body_.empty() &&
        !handler.takes_whole_request(line.target))
        return answer(handler.answer(line, WallClock::now()));
    HttpRequest request{head_.request_line(), head_.authorization(), std::move(body_), {}, {}, {}};
    request.peer = socket_io::peer_address(descriptor_);
    request.host = head_.host();
    request.origin = head_.origin();
    return answer(handler.answer_whole(request, WallClock::now()));
}

HttpConnection::Wait HttpConnection::on_writable() {
    return send_pending();
}

HttpConnection::Wait HttpConnection::answer(HttpAnswer&& answer) {
    if (answer.event_stream) {
        stream_log_ = answer.stream_log;
        parts_ = {std::move(answer.head), {}};
        return Wait::stream;
    }
    answered_ = true;
    parts_ = {std::move(answer.head), std::move(answer.body)};
    return send_pending();
}

HttpConnection::Wait HttpConnection::answer_now(HttpAnswer&& answer) {
    answer.event_stream = false;
    return this->answer(std::move(answer));
}

SocketDescriptor HttpConnection::release() {
    const SocketDescriptor descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

HttpConnection::Wait HttpConnection::send_pending() {
    while (part_ < parts_.size()) {
        const std::string& part = parts_[part_];
        if (sent_ == part.size()) {
            ++part_;
            sent_ = 0;
            continue;
        }
        const bool body_follows = part_ + 1 < parts_.size() && !parts_[part_ + 1].empty();
        const auto written =
            socket_io::send(descriptor_, part.data() + sent_, part.size() - sent_, body_follows);
        if (written.status == IoStatus::would_block)
            return Wait::writable;
        if (written.status != IoStatus::done)
            return Wait::nothing;
        sent_ += written.bytes;
    }
    drain_input();
    // Finished: the connection closes after the body, whatever the client asked for.
    return Wait::nothing;
}

// Request bytes left unread when the socket closes would make the system reset the connection,
// and a reset can destroy the answer before the client has read it. A plain GET, read whole and
// nothing after its head, needs no further read.
void HttpConnection::drain_input() {
    if (received_bytes_ == head_.head_bytes() + body_read_ && !more_may_wait_)
        return;
    char buffer[kChunkBytes];
    for (int i = 0; i < kDrainChunks; ++i) {
        if (socket_io::receive(descriptor_, buffer, sizeof buffer).status != IoStatus::done)
            return;
    }
}
