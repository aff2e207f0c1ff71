#include "publish/http_service_thread.h"

#include <exception>
#include <optional>
#include <string>

#include "log/console.h"
#include "publish/http_listen_socket.h"

HttpServiceThread::HttpServiceThread(ListenSocket& socket, RequestHandler handler,
                                     HttpServer::Limits limits, RequestHandler::LogSink log,
                                     FailureSink on_failure)
    : socket_(socket),
      handler_(std::move(handler)),
      limits_(limits),
      log_(std::move(log)),
      on_failure_(std::move(on_failure)) {}

void HttpServiceThread::run() {
    const std::string port = std::to_string(socket_.port());
    write_console_line("Web服务线程启动，监听端口 " + port);
    write_console_line("正在启动HTTP服务器...");
    write_console_line("服务器配置: host=0.0.0.0, port=" + port);

    std::optional<HttpLoopFailure> failure;
    try {
        // Created here so that its notifiers belong to this thread's event loop.
        HttpServer server(handler_, limits_, log_, [this, &failure](const HttpLoopFailure& f) {
            failure = f;
            exit(1);
        });
        server.serve(socket_.take());
        exec();
    } catch (const std::exception& e) {
        failure = HttpLoopFailure{"内部错误", e.what(), "服务线程"};
    } catch (...) {
        failure = HttpLoopFailure{"内部错误", "未知错误", "服务线程"};
    }

    if (!failure) {
        write_console_line("HTTP服务器已停止");
        return;
    }
    write_console_line("错误: 服务器异常: " + failure->kind + ": " + failure->error);
    write_console_line("异常位置: " + failure->where);
    try {
        if (on_failure_)
            on_failure_();
    } catch (...) {
    }
}
