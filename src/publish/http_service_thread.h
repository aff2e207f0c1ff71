#pragma once

#include <QThread>
#include <functional>

#include "publish/http_request_handler.h"
#include "publish/http_server.h"

class ListenSocket;

// The service thread: takes the listening socket over and runs the accept-and-answer loop on
// its own event loop until quit() is called or the loop fails. Its console traces go straight
// to standard output; request log lines go to the log sink.
class HttpServiceThread : public QThread {
    Q_OBJECT

public:
    using FailureSink = std::function<void()>;

    HttpServiceThread(ListenSocket& socket, RequestHandler handler, HttpServer::Limits limits,
                      RequestHandler::LogSink log, FailureSink on_failure);

protected:
    void run() override;

private:
    ListenSocket& socket_;
    RequestHandler handler_;
    HttpServer::Limits limits_;
    RequestHandler::LogSink log_;
    FailureSink on_failure_;
};
