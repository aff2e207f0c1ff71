#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "publish/http_connection.h"
#include "publish/http_request_handler.h"

// Why the serving loop could not go on.
struct HttpLoopFailure {
    std::string kind;
    std::string error;
    std::string where;
};

// The accepting and answering side of the service, living on the service thread's event loop.
// Every client is read as its bytes arrive, so a slow or silent client never holds up another
// answer. A client that has not completed its request head within the time-out is closed; the
// number of open connections is bounded, and when it is reached the oldest unanswered one makes
// room for the newcomer, so polls keep being served whatever else connects.
class HttpServer : public QObject {
    Q_OBJECT

public:
    struct Limits {
        std::chrono::milliseconds head_timeout{5000};
        int max_connections = 128;
    };
    using LogSink = RequestHandler::LogSink;
    using FailureSink = std::function<void(const HttpLoopFailure&)>;

    HttpServer(RequestHandler handler, Limits limits, LogSink log, FailureSink on_failure,
               QObject* parent = nullptr);
    ~HttpServer() override;

    // Takes over a non-blocking listening descriptor and closes it when done.
    void serve(qintptr listening_descriptor);

private:
    using SteadyClock = std::chrono::steady_clock;

    // A connection waiting for its client, with the notifier that watches its socket.
    struct Waiting {
        std::unique_ptr<HttpConnection> connection;
        QSocketNotifier* notifier = nullptr;
    };
    using WaitingList = std::list<Waiting>;

    void accept_pending();
    void pause_accepting();
    void admit(qintptr descriptor);
    void admit_or_throw(qintptr descriptor);
    void on_activated(QSocketNotifier* notifier);
    void watch(Waiting& waiting, HttpConnection::Wait wait);
    void close(WaitingList::iterator waiting);
    void make_room();
    void close_expired();
    void fail(const std::string& kind, const std::string& error, const std::string& where);

    RequestHandler handler_;
    Limits limits_;
    LogSink log_;
    FailureSink on_failure_;
    qintptr listener_ = -1;
    QSocketNotifier* accept_notifier_ = nullptr;
    QTimer sweep_timer_;
    // In the order they were accepted, which is also the order of their deadlines.
    WaitingList waiting_;
    std::unordered_map<qintptr, WaitingList::iterator> by_descriptor_;
    // Notifiers are reused from one connection to the next: a poll every 100 ms then costs no
    // allocation and no deferred deletion.
    std::vector<QSocketNotifier*> idle_readers_;
    std::vector<QSocketNotifier*> idle_writers_;
};
