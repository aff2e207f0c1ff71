#include "engine/web_service_control.h"
#include "text/operator_text.h"

#include <exception>
#include <optional>

#include "log/console.h"
#include "publish/http/http_listen_socket.h"
#include "publish/http/http_port.h"
#include "publish/http/web_start_probes.h"

namespace {

using Outcome = WebServiceControl::Outcome;
using Kind = Outcome::Kind;

Outcome outcome_of(Kind kind) {
    Outcome outcome;
    outcome.kind = kind;
    return outcome;
}

// Settling time after the service thread starts, before the service is reported running.
constexpr std::chrono::milliseconds kSettleTime{1000};

// A start failure that only logs: kind is a short name of what went wrong.
struct StartFailure {
    std::string kind;
    std::string error;
};

std::uint16_t read_port(const std::string& entry) {
    const std::optional<long long> number = parse_port_number(entry);
    if (!number)
        throw StartFailure{korvane_text("WebServiceControl", "端口格式错误"),
                           korvane_text("WebServiceControl", "不是十进制整数: '") + entry + "'"};
    write_console_line(korvane_text("WebServiceControl", "尝试在端口 ") + std::to_string(*number) +
                       korvane_text("WebServiceControl", " 启动Web服务..."));
    if (!is_listen_port(*number)) {
        throw StartFailure{korvane_text("WebServiceControl", "端口超出范围"),
                           korvane_text("WebServiceControl", "端口必须在 1 到 65535 之间: ") +
                               std::to_string(*number)};
    }
    return static_cast<std::uint16_t>(*number);
}

}  // namespace

WebServiceControl::WebServiceControl(HttpService::RecordSource records, Sinks sinks)
    : records_(std::move(records)), sinks_(std::move(sinks)) {}

WebServiceControl::~WebServiceControl() {
    stop();
}

void WebServiceControl::start(std::string port_entry, OutcomeSink done) {
    stop();
    starter_ = std::thread([this, entry = std::move(port_entry), done = std::move(done),
                            routes = routes_, bind = bind_address_] {
        const Outcome outcome = run_start(entry, routes, bind);
        if (done)
            done(outcome);
    });
}

WebServiceControl::StopResult WebServiceControl::stop(std::string* error) {
    {
        std::lock_guard lock(mutex_);
        cancel_ = true;
    }
    cancelled_.notify_all();
    if (starter_.joinable())
        starter_.join();
    cancel_ = false;
    std::unique_ptr<HttpService> service;
    {
        std::lock_guard lock(mutex_);
        service.swap(service_);
    }
    if (!service)
        return StopResult::not_running;
    try {
        service->stop();
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return StopResult::failed;
    }
    return StopResult::stopped;
}

void WebServiceControl::add_route(HttpRoute route) {
    if (route.counted)
        counters_->add_path(route.target);
    routes_.push_back(std::move(route));
}

bool WebServiceControl::running() const {
    std::lock_guard lock(mutex_);
    return service_ != nullptr;
}

std::uint16_t WebServiceControl::port() const {
    std::lock_guard lock(mutex_);
    return service_ ? service_->port() : 0;
}

bool WebServiceControl::wait_unless_cancelled(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    return !cancelled_.wait_for(lock, period, [this] { return cancel_.load(); });
}

WebServiceControl::Outcome WebServiceControl::run_start(const std::string& port_entry,
                                                        const std::vector<HttpRoute>& routes,
                                                        const std::string& bind_address) {
    write_console_line(korvane_text("WebServiceControl", "=== 开始启动Web服务 ==="));
    Outcome abandoned = outcome_of(Kind::abandoned);
    try {
        const std::uint16_t port = read_port(port_entry);
        const std::string port_text = std::to_string(port);
        if (cancel_)
            return outcome_of(Kind::cancelled);
        if (web_port_is_taken(port)) {
            const std::string message = korvane_text("WebServiceControl", "端口 ") + port_text +
                                        korvane_text("WebServiceControl", " 已被占用");
            write_console_line(korvane_text("WebServiceControl", "错误: ") + message);
            return {Kind::refused, port, {}, message};
        }
        if (cancel_)
            return outcome_of(Kind::cancelled);

        // Bound to one address, the service is reached there and nowhere else.
        const std::string local_ip = bind_address.empty() ? find_local_ip() : bind_address;
        const std::string address = "http://" + local_ip + ":" + port_text + "/api/time";
        sinks_.start_log(korvane_text("WebServiceControl", "本机IP地址: ") + local_ip);

        auto service =
            std::make_unique<HttpService>(HttpServiceConfig{.port = port,
                                                            .routes = routes,
                                                            .counters = counters_,
                                                            .events = events_,
                                                            .bind_address = bind_address},
                                          records_, sinks_.request_log, sinks_.loop_failed);
        try {
            service->listen();
        } catch (const ListenSocketError& e) {
            const std::string message = korvane_text("WebServiceControl", "端口 ") + port_text +
                                        korvane_text("WebServiceControl", " 被占用或无法访问");
            sinks_.start_log("OSError: " + message + " - " + e.what());
            return {Kind::refused, port, {}, message};
        }
        {
            std::lock_guard lock(mutex_);
            if (cancel_)
                return outcome_of(Kind::cancelled);
            service_ = std::move(service);
        }
        try {
            service_->start();
        } catch (const std::exception& e) {
            throw StartFailure{korvane_text("WebServiceControl", "线程启动失败"), e.what()};
        }
        // A stop during the settling second finds the service running and stops it.
        if (!wait_unless_cancelled(kSettleTime))
            return outcome_of(Kind::cancelled);
        sinks_.start_log(korvane_text("WebServiceControl", "Web服务线程已启动"));
        sinks_.start_log(korvane_text("WebServiceControl", "Web服务已启动，访问地址: ") + address);
        return {Kind::started, port, address, {}};
    } catch (const StartFailure& failure) {
        abandoned.message = korvane_text("WebServiceControl", "启动Web服务时出错: ") +
                            failure.kind + ": " + failure.error;
    } catch (const std::exception& e) {
        abandoned.message =
            korvane_text("WebServiceControl", "启动Web服务时出错: 内部错误: ") + e.what();
    }
    sinks_.start_log(abandoned.message);
    std::lock_guard lock(mutex_);
    service_.reset();  // closes the listening socket if it was created
    return abandoned;
}
