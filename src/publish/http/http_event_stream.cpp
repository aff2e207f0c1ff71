#include "publish/http/http_event_stream.h"

#include "publish/http/event_stream_answer.h"
#include "publish/http/http_listen_socket.h"
#include "publish/socket_io.h"

using socket_io::IoStatus;

namespace {
// What a client may send on a stream, read and dropped per wake-up.
constexpr int kDropChunks = 16;
// Room for about a hundred events: plenty for a client that reads, and a client that stopped
// is noticed once this and its own receive buffer are full.
constexpr int kSendBufferBytes = 16 * 1024;
}  // namespace

HttpEventStream::HttpEventStream(SocketDescriptor descriptor, std::string client, std::string head,
                                 TimeEventFeed::Opened opened, SteadyClock::time_point now)
    : descriptor_(descriptor),
      client_(std::move(client)),
      listener_(std::move(opened.listener)),
      last_order_(opened.opening.order),
      last_offered_(now) {
    socket_io::limit_send_buffer(descriptor_, kSendBufferBytes);
    // Both go out with the first on_writable(), the event never instead of the head.
    outbox_.offer(std::make_shared<const std::string>(std::move(head)));
    outbox_.offer(std::move(opened.opening.text));
}

HttpEventStream::~HttpEventStream() {
    ListenSocket::close_descriptor(descriptor_);
}

bool HttpEventStream::offer(const StreamEvent& event, SteadyClock::time_point now) {
    if (event.order <= last_order_)
        return true;
    last_order_ = event.order;
    return queue(event.text, now);
}

bool HttpEventStream::keep_alive(SteadyClock::time_point now, std::chrono::milliseconds period) {
    // A stream whose bytes wait is not silent; its newest event must not give way to a comment.
    if (now - last_offered_ < period || wants_writable())
        return true;
    static const auto comment = std::make_shared<const std::string>(kKeepAliveText);
    return queue(comment, now);
}

bool HttpEventStream::queue(EventOutbox::Piece piece, SteadyClock::time_point now) {
    last_offered_ = now;
    outbox_.offer(std::move(piece));
    // Tried even behind a full socket: a client that reads slowly makes room in pieces too
    // small for the system to report it writable, and what it takes is its sign of life.
    return flush(now);
}

bool HttpEventStream::on_writable(SteadyClock::time_point now) {
    return flush(now);
}

bool HttpEventStream::flush(SteadyClock::time_point now) {
    bool took_some = false;
    while (!outbox_.empty()) {
        const std::string_view bytes = outbox_.unsent();
        const auto written = socket_io::send(descriptor_, bytes.data(), bytes.size());
        if (written.status == IoStatus::would_block) {
            // The stall counts from the last moment the client took anything.
            if (!stalled_since_ || took_some)
                stalled_since_ = now;
            return true;
        }
        if (written.status != IoStatus::done)
            return false;
        outbox_.sent(written.bytes);
        took_some = took_some || written.bytes > 0;
    }
    stalled_since_.reset();
    return true;
}

bool HttpEventStream::on_readable() {
    char buffer[4096];
    for (int i = 0; i < kDropChunks; ++i) {
        const auto read = socket_io::receive(descriptor_, buffer, sizeof buffer);
        if (read.status == IoStatus::would_block)
            return true;
        if (read.status != IoStatus::done)
            return false;
    }
    return true;
}
