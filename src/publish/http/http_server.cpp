#include "publish/http/http_server.h"
#include "text/operator_text.h"

#include <algorithm>

#include "publish/http/http_listen_socket.h"
#include "publish/http/stream_admission.h"

namespace {

// Accepts per wake-up, so that a flood of new clients cannot starve the ones already open.
constexpr int kAcceptBatch = 32;
// How long accepting pauses when the system is out of descriptors or memory, so a lasting
// shortage does not spin the service thread; the clients wait in the system's queue meanwhile.
constexpr std::chrono::milliseconds kAcceptRetry{100};

}  // namespace

HttpServer::HttpServer(RequestHandler handler, Limits limits, LogSink log,
                       std::shared_ptr<HttpCounters> counters,
                       std::shared_ptr<TimeEventFeed> events)
    : handler_(std::move(handler)),
      limits_(limits),
      log_(std::move(log)),
      counters_(std::move(counters)),
      events_(std::move(events)) {}

HttpServer::~HttpServer() {
    waiting_.clear();  // closes every connection
    streams_.clear();
    if (counters_)
        counters_->set_open_connections(0);
    ListenSocket::close_descriptor(listener_);
}

std::optional<HttpLoopFailure> HttpServer::serve(SocketDescriptor listening_descriptor,
                                                 const std::atomic<bool>& stop) {
    listener_ = listening_descriptor;
    if (listener_ == -1)
        return HttpLoopFailure{korvane_text("HttpServer", "内部错误"),
                               korvane_text("HttpServer", "没有可用的监听套接字"),
                               korvane_text("HttpServer", "接管监听套接字")};
    // Events published while no service ran are not news to anyone connecting now.
    if (events_) {
        events_->drain_wake();
        events_->take();
    }
    std::vector<socket_io::Watch> watches;
    while (!stop.load(std::memory_order_acquire)) {
        const auto now = SteadyClock::now();
        const bool accepting = now >= accept_resume_at_;
        watches.clear();
        if (accepting)
            watches.push_back({listener_});
        if (events_)
            watches.push_back({events_->wake_descriptor()});
        const std::size_t first_connection = watches.size();
        for (const Waiting& w : waiting_) {
            watches.push_back(
                {w.connection->descriptor(), w.wait == HttpConnection::Wait::writable});
        }
        const std::size_t first_stream = watches.size();
        for (const auto& stream : streams_)
            watches.push_back({stream->descriptor(), stream->wants_writable()});
        std::string error;
        if (!socket_io::wait_ready(watches, wait_timeout_ms(now), error))
            return HttpLoopFailure{"OSError", error,
                                   korvane_text("HttpServer", "等待套接字 (poll)")};
        if (stop.load(std::memory_order_acquire))
            break;
        // In the order of the watches: the streams, which new events may close, and the
        // connections, which may open streams; accepting adds to them.
        serve_ready_streams(watches, first_stream);
        deliver_events();
        serve_ready(watches, first_connection);
        if (accepting && watches.front().ready) {
            if (auto failure = accept_pending())
                return failure;
        }
        close_expired();
        tend_streams();
        if (counters_)
            counters_->set_open_connections(waiting_.size() + streams_.size());
    }
    return std::nullopt;
}

// An idle service must not wake the machine: with a feed to wake it on stop, the loop sleeps
// until the next thing it has to do by the clock, or for good (-1).
int HttpServer::wait_timeout_ms(SteadyClock::time_point now) const {
    std::optional<SteadyClock::time_point> due;
    auto by = [&due](SteadyClock::time_point t) { due = due ? std::min(*due, t) : t; };
    if (!events_)
        by(now + std::chrono::milliseconds(kStopCheckMs));
    if (!waiting_.empty())
        by(waiting_.front().connection->opened_at() + limits_.head_timeout);
    if (now < accept_resume_at_)
        by(accept_resume_at_);
    for (const auto& stream : streams_) {
        if (const auto stalled_since = stream->stalled_since())
            by(*stalled_since + limits_.stream_stall_limit);
        else
            by(stream->keep_alive_due(limits_.keep_alive_period));
    }
    if (!due)
        return -1;
    // Rounded up, so the loop never wakes a moment before what it woke for.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
    return static_cast<int>(std::clamp<long long>(wait.count(), 0, 24 * 3600 * 1000));
}

void HttpServer::serve_ready(const std::vector<socket_io::Watch>& watches, std::size_t first) {
    std::size_t index = first;
    const std::size_t end = first + waiting_.size();
    for (auto it = waiting_.begin(); it != waiting_.end() && index < end; ++index) {
        if (!watches[index].ready) {
            ++it;
            continue;
        }
        HttpConnection::Wait wait = HttpConnection::Wait::nothing;
        try {
            wait = it->wait == HttpConnection::Wait::writable
                       ? it->connection->on_writable()
                       : it->connection->on_readable(handler_);
        } catch (const std::exception& e) {
            // Out of memory, say: this client goes, the service stays.
            log_(korvane_text("HttpServer", "处理连接时出错: ") + e.what());
        }
        if (wait == HttpConnection::Wait::stream)
            wait = settle_stream_request(*it->connection);
        if (wait == HttpConnection::Wait::nothing) {
            it = waiting_.erase(it);  // closes it
        } else {
            it->wait = wait;
            ++it;
        }
    }
}

std::optional<HttpLoopFailure> HttpServer::accept_pending() {
    for (int i = 0; i < kAcceptBatch; ++i) {
        const AcceptResult result = ListenSocket::accept_one(listener_);
        switch (result.outcome) {
            case AcceptResult::Outcome::accepted:
                admit(result.descriptor);
                break;
            case AcceptResult::Outcome::none_pending:
                return std::nullopt;
            case AcceptResult::Outcome::retry:
                break;
            case AcceptResult::Outcome::exhausted:
                log_(korvane_text("HttpServer", "接受连接时出错: ") + result.error);
                make_room();
                accept_resume_at_ = SteadyClock::now() + kAcceptRetry;
                return std::nullopt;
            case AcceptResult::Outcome::broken:
                return HttpLoopFailure{"OSError", result.error,
                                       korvane_text("HttpServer", "接受连接 (accept)")};
        }
    }
    return std::nullopt;
}

void HttpServer::admit(SocketDescriptor descriptor) {
    try {
        socket_io::prepare_connection(descriptor);
        std::unique_ptr<HttpConnection> connection;
        try {
            connection = std::make_unique<HttpConnection>(descriptor, SteadyClock::now());
        } catch (...) {
            ListenSocket::close_descriptor(descriptor);
            throw;
        }
        // The request has often arrived already: then it is answered and closed right here.
        HttpConnection::Wait wait = connection->on_readable(handler_);
        if (wait == HttpConnection::Wait::stream)
            wait = settle_stream_request(*connection);
        if (wait == HttpConnection::Wait::nothing)
            return;
        if (static_cast<int>(waiting_.size()) >= limits_.max_connections)
            make_room();
        waiting_.push_back({std::move(connection), wait});
    } catch (const std::exception& e) {
        log_(korvane_text("HttpServer", "处理连接时出错: ") + e.what());
    }
}

// The oldest client still sending its head goes; answered ones are about to close anyway.
void HttpServer::make_room() {
    if (waiting_.empty())
        return;
    const auto oldest = std::find_if(waiting_.begin(), waiting_.end(),
                                     [](const Waiting& w) { return !w.connection->answered(); });
    waiting_.erase(oldest != waiting_.end() ? oldest : waiting_.begin());
    if (counters_)
        counters_->count_dropped_connection();
}

void HttpServer::close_expired() {
    const auto deadline_passed = SteadyClock::now() - limits_.head_timeout;
    while (!waiting_.empty() && waiting_.front().connection->opened_at() <= deadline_passed) {
        waiting_.pop_front();
        if (counters_)
            counters_->count_dropped_connection();
    }
}

// A stream request becomes a stream while there is room and a feed; otherwise it is answered.
HttpConnection::Wait HttpServer::settle_stream_request(HttpConnection& connection) {
    const auto now = WallClock::now();
    if (!events_)
        return connection.answer_now(error_answer(503, "No event stream here", now));
    std::string client = socket_io::peer_address(connection.descriptor());
    std::vector<std::string> open_clients;
    open_clients.reserve(streams_.size());
    for (const auto& stream : streams_)
        open_clients.push_back(stream->client());
    const StreamAdmission admission =
        admit_stream(open_clients, client, limits_.max_streams, limits_.max_streams_per_address);
    if (admission.outcome == StreamAdmission::Outcome::refused) {
        return connection.answer_now(
            error_answer(503,
                         "Too many event streams from " + client + " (" +
                             std::to_string(limits_.max_streams_per_address) + " at most)",
                         now));
    }
    if (admission.outcome == StreamAdmission::Outcome::open_after_dropping) {
        const auto dropped = std::next(streams_.begin(), std::ptrdiff_t(admission.drop_index));
        log_(fill_text(korvane_text("HttpServer", "事件流已满，已断开来自 {1} 的最早一个事件流"),
                       {(*dropped)->client()}));
        streams_.erase(dropped);
        if (counters_)
            counters_->count_dropped_connection();
    }
    const auto steady_now = SteadyClock::now();
    auto stream = std::make_unique<HttpEventStream>(connection.descriptor(), std::move(client),
                                                    connection.take_stream_head(),
                                                    events_->open_stream(now), steady_now);
    stream->set_takes_log(connection.stream_takes_log());
    connection.release();
    if (stream->on_writable(steady_now))
        streams_.push_back(std::move(stream));
    return HttpConnection::Wait::nothing;
}

void HttpServer::serve_ready_streams(const std::vector<socket_io::Watch>& watches,
                                     std::size_t first) {
    const auto now = SteadyClock::now();
    std::size_t index = first;
    for (auto it = streams_.begin(); it != streams_.end() && index < watches.size(); ++index) {
        // Only the streams that were watched: they are the first ones, in the same order.
        bool open = true;
        if (watches[index].ready) {
            open = watches[index].writable ? (*it)->on_writable(now) : (*it)->on_readable();
        }
        it = open ? std::next(it) : streams_.erase(it);
    }
}

void HttpServer::deliver_events() {
    if (!events_)
        return;
    events_->drain_wake();
    const std::vector<StreamEvent> events = events_->take();
    if (events.empty())
        return;
    const auto now = SteadyClock::now();
    for (auto it = streams_.begin(); it != streams_.end();) {
        bool open = true;
        for (const StreamEvent& event : events) {
            if (event.log && !(*it)->takes_log())
                continue;
            if (!(open = (*it)->offer(event, now)))
                break;
        }
        it = open ? std::next(it) : streams_.erase(it);
    }
}

// Closes the streams whose client stopped taking bytes, and keeps the silent ones alive.
void HttpServer::tend_streams() {
    const auto now = SteadyClock::now();
    for (auto it = streams_.begin(); it != streams_.end();) {
        const auto stalled_since = (*it)->stalled_since();
        if (stalled_since && now - *stalled_since >= limits_.stream_stall_limit) {
            // A last try: a client that took bytes since gets its limit again.
            if (!(*it)->on_writable(now)) {
                it = streams_.erase(it);
                continue;
            }
            const auto still = (*it)->stalled_since();
            if (still && now - *still >= limits_.stream_stall_limit) {
                log_(korvane_text("HttpServer", "事件流客户端未读取数据，已断开"));
                it = streams_.erase(it);
                continue;
            }
        }
        it = (*it)->keep_alive(now, limits_.keep_alive_period) ? std::next(it) : streams_.erase(it);
    }
}
