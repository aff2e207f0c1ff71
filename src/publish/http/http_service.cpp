#include "publish/http/http_service.h"
#include "text/operator_text.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "log/console.h"
#include "publish/http/http_server.h"

HttpService::HttpService(HttpServiceConfig config, RecordSource record_source, LogSink log,
                         FailureSink on_failure)
    : config_(config),
      handler_(std::move(record_source), log, config_.routes, config_.counters),
      log_(std::move(log)),
      on_failure_(std::move(on_failure)) {}

HttpService::~HttpService() {
    stop();
}

void HttpService::listen() {
    socket_.open(config_.port, config_.backlog, config_.bind_address);
}

void HttpService::start() {
    if (thread_.joinable())
        throw std::logic_error(korvane_text("HttpService", "服务线程已在运行"));
    stop_requested_ = false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        throw std::runtime_error(korvane_text("HttpService", "无法创建服务线程: ") + e.what());
    }
}

void HttpService::stop() {
    stop_requested_.store(true, std::memory_order_release);
    if (config_.events)
        config_.events->wake();
    if (thread_.joinable())
        thread_.join();
    socket_.close();
}

void HttpService::run() {
    const std::string port = std::to_string(socket_.port());
    write_console_line(korvane_text("HttpService", "Web服务线程启动，监听端口 ") + port);
    write_console_line(korvane_text("HttpService", "正在启动HTTP服务器..."));
    const std::string host = config_.bind_address.empty() ? "0.0.0.0" : config_.bind_address;
    write_console_line(korvane_text("HttpService", "服务器配置: host=") + host + ", port=" + port);

    std::optional<HttpLoopFailure> failure;
    try {
        HttpServer server(handler_,
                          {config_.head_timeout, config_.max_connections, config_.max_streams,
                           config_.stream_stall_limit, config_.keep_alive_period,
                           config_.max_streams_per_address},
                          log_, config_.counters, config_.events);
        failure = server.serve(socket_.take(), stop_requested_);
    } catch (const std::exception& e) {
        failure = HttpLoopFailure{korvane_text("HttpService", "内部错误"), e.what(),
                                  korvane_text("HttpService", "服务线程")};
    } catch (...) {
        failure = HttpLoopFailure{korvane_text("HttpService", "内部错误"),
                                  korvane_text("HttpService", "未知错误"),
                                  korvane_text("HttpService", "服务线程")};
    }

    if (!failure) {
        write_console_line(korvane_text("HttpService", "HTTP服务器已停止"));
        return;
    }
    write_console_line(korvane_text("HttpService", "错误: 服务器异常: ") + failure->kind + ": " +
                       failure->error);
    write_console_line(korvane_text("HttpService", "异常位置: ") + failure->where);
    try {
        if (on_failure_)
            on_failure_();
    } catch (...) {
    }
}
