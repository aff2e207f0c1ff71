#include "publish/http_service.h"

#include <stdexcept>

#include "publish/http_service_thread.h"

HttpService::HttpService(HttpServiceConfig config, RecordSource record_source, LogSink log,
                         FailureSink on_failure)
    : config_(config),
      handler_(std::move(record_source), log),
      log_(std::move(log)),
      on_failure_(std::move(on_failure)) {}

HttpService::~HttpService() {
    stop();
}

void HttpService::listen() {
    socket_.open(config_.port, config_.backlog);
}

void HttpService::start() {
    if (thread_)
        throw std::logic_error("服务线程已在运行");
    thread_ = std::make_unique<HttpServiceThread>(
        socket_, handler_, HttpServer::Limits{config_.head_timeout, config_.max_connections}, log_,
        on_failure_);
    thread_->start();
    if (!thread_->isRunning() && !thread_->isFinished()) {
        thread_.reset();
        throw std::runtime_error("无法创建服务线程");
    }
}

void HttpService::stop() {
    if (thread_) {
        thread_->quit();
        thread_->wait();
        thread_.reset();
    }
    socket_.close();
}
