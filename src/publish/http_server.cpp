#include "publish/http_server.h"

#include <algorithm>

#include "publish/http_listen_socket.h"
#include "publish/http_socket_io.h"

namespace {

// Accepts per wake-up, so that a flood of new clients cannot starve the ones already open.
constexpr int kAcceptBatch = 32;
// How long accepting pauses when the system is out of descriptors or memory, so a lasting
// shortage does not spin the service thread; the clients wait in the system's queue meanwhile.
constexpr int kAcceptRetryMs = 100;

}  // namespace

HttpServer::HttpServer(RequestHandler handler, Limits limits, LogSink log, FailureSink on_failure,
                       QObject* parent)
    : QObject(parent),
      handler_(std::move(handler)),
      limits_(limits),
      log_(std::move(log)),
      on_failure_(std::move(on_failure)) {
    const auto sweep_ms = std::clamp<long long>(limits_.head_timeout.count() / 4, 10, 250);
    sweep_timer_.setInterval(static_cast<int>(sweep_ms));
    connect(&sweep_timer_, &QTimer::timeout, this, &HttpServer::close_expired);
}

HttpServer::~HttpServer() {
    sweep_timer_.stop();
    while (!waiting_.empty())
        close(waiting_.begin());
    delete accept_notifier_;
    ListenSocket::close_descriptor(listener_);
}

void HttpServer::serve(qintptr listening_descriptor) {
    listener_ = listening_descriptor;
    if (listener_ == -1) {
        fail("内部错误", "没有可用的监听套接字", "接管监听套接字");
        return;
    }
    accept_notifier_ = new QSocketNotifier(listener_, QSocketNotifier::Read, this);
    connect(accept_notifier_, &QSocketNotifier::activated, this, &HttpServer::accept_pending);
    sweep_timer_.start();
}

void HttpServer::accept_pending() {
    for (int i = 0; i < kAcceptBatch; ++i) {
        const AcceptResult result = ListenSocket::accept_one(listener_);
        switch (result.outcome) {
            case AcceptResult::Outcome::accepted:
                admit(result.descriptor);
                break;
            case AcceptResult::Outcome::none_pending:
                return;
            case AcceptResult::Outcome::retry:
                break;
            case AcceptResult::Outcome::exhausted:
                log_("接受连接时出错: " + result.error);
                make_room();
                pause_accepting();
                return;
            case AcceptResult::Outcome::broken:
                fail("OSError", result.error, "接受连接 (accept)");
                return;
        }
    }
}

void HttpServer::pause_accepting() {
    accept_notifier_->setEnabled(false);
    QTimer::singleShot(kAcceptRetryMs, this, [this] { accept_notifier_->setEnabled(true); });
}

void HttpServer::admit(qintptr descriptor) {
    try {
        admit_or_throw(descriptor);
    } catch (const std::exception& e) {
        // The connection closed itself on the way out (or was never made); nothing may be
        // thrown into the event loop.
        log_(std::string("处理连接时出错: ") + e.what());
    }
}

void HttpServer::admit_or_throw(qintptr descriptor) {
    http_socket_io::prepare_connection(descriptor);
    std::unique_ptr<HttpConnection> connection;
    try {
        connection = std::make_unique<HttpConnection>(descriptor, SteadyClock::now());
    } catch (...) {
        ListenSocket::close_descriptor(descriptor);
        throw;
    }
    // The request has often arrived already: then it is answered and closed right here.
    const HttpConnection::Wait wait = connection->on_readable(handler_);
    if (wait == HttpConnection::Wait::nothing)
        return;
    if (static_cast<int>(waiting_.size()) >= limits_.max_connections)
        make_room();
    const auto added = waiting_.insert(waiting_.end(), Waiting{std::move(connection), nullptr});
    by_descriptor_.emplace(descriptor, added);
    watch(*added, wait);
}

void HttpServer::on_activated(QSocketNotifier* notifier) {
    const auto found = by_descriptor_.find(notifier->socket());
    if (found == by_descriptor_.end())
        return;
    Waiting& waiting = *found->second;
    HttpConnection::Wait wait = HttpConnection::Wait::nothing;
    try {
        wait = notifier->type() == QSocketNotifier::Read ? waiting.connection->on_readable(handler_)
                                                         : waiting.connection->on_writable();
    } catch (const std::exception& e) {
        // Out of memory, say: this client goes, the service stays. Nothing may be thrown into
        // the event loop.
        log_(std::string("处理连接时出错: ") + e.what());
    }
    if (wait == HttpConnection::Wait::nothing) {
        close(found->second);
    } else {
        watch(waiting, wait);
    }
}

void HttpServer::watch(Waiting& waiting, HttpConnection::Wait wait) {
    const auto type =
        wait == HttpConnection::Wait::readable ? QSocketNotifier::Read : QSocketNotifier::Write;
    if (waiting.notifier && waiting.notifier->type() == type)
        return;
    if (waiting.notifier) {
        waiting.notifier->setEnabled(false);
        (waiting.notifier->type() == QSocketNotifier::Read ? idle_readers_ : idle_writers_)
            .push_back(waiting.notifier);
    }
    auto& idle = type == QSocketNotifier::Read ? idle_readers_ : idle_writers_;
    QSocketNotifier* notifier = nullptr;
    if (idle.empty()) {
        notifier = new QSocketNotifier(type, this);
        connect(notifier, &QSocketNotifier::activated, this,
                [this, notifier] { on_activated(notifier); });
    } else {
        notifier = idle.back();
        idle.pop_back();
    }
    notifier->setSocket(waiting.connection->descriptor());
    notifier->setEnabled(true);
    waiting.notifier = notifier;
}

// The notifier stops watching before the socket is closed, so a descriptor number the system
// hands out again is never watched twice.
void HttpServer::close(WaitingList::iterator waiting) {
    if (QSocketNotifier* notifier = waiting->notifier) {
        notifier->setEnabled(false);
        (notifier->type() == QSocketNotifier::Read ? idle_readers_ : idle_writers_)
            .push_back(notifier);
    }
    by_descriptor_.erase(waiting->connection->descriptor());
    waiting_.erase(waiting);
}

// The oldest client still sending its head goes; answered ones are about to close anyway.
void HttpServer::make_room() {
    if (waiting_.empty())
        return;
    const auto oldest = std::find_if(waiting_.begin(), waiting_.end(),
                                     [](const Waiting& w) { return !w.connection->answered(); });
    close(oldest != waiting_.end() ? oldest : waiting_.begin());
}

void HttpServer::close_expired() {
    const auto deadline_passed = SteadyClock::now() - limits_.head_timeout;
    while (!waiting_.empty() && waiting_.front().connection->opened_at() <= deadline_passed) {
        close(waiting_.begin());
    }
}

void HttpServer::fail(const std::string& kind, const std::string& error, const std::string& where) {
    sweep_timer_.stop();
    if (accept_notifier_)
        accept_notifier_->setEnabled(false);
    if (on_failure_)
        on_failure_({kind, error, where});
}
