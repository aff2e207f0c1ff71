#include "engine/serial_reconnect.h"
#include "text/operator_text.h"

#include <exception>
#include <optional>

#include "engine/serial_link.h"
#include "timer/serial_port_list.h"

SerialReconnect::SerialReconnect(SerialLink& link, Sinks sinks)
    : link_(link), sinks_(std::move(sinks)) {
    timer_.setInterval(kRetryPeriod);
    QObject::connect(&timer_, &QTimer::timeout, [this] { attempt(); });
    outcome_timer_.setInterval(kOutcomeCheck);
    QObject::connect(&outcome_timer_, &QTimer::timeout, [this] { check_outcome(); });
}

void SerialReconnect::begin() {
    failures_ = 0;
    timer_.start();
}

void SerialReconnect::stop() {
    timer_.stop();
    outcome_timer_.stop();
    // An attempt under way is ended with the link's next release (disconnect, connect).
}

// Listing the system's ports costs a scan, so only an adapter that could be recognised under
// another name is looked for (a serial device server has no identity: it keeps its address).
std::string SerialReconnect::target() const {
    const std::string& lost = link_.port();
    if (!link_.identity().recognisable())
        return lost;
    const std::vector<ListedPort> listed = listed_serial_ports();
    return reconnect_target(lost, serial_port_present(lost, listed), link_.identity(), listed);
}

void SerialReconnect::attempt() {
    if (link_.reopening())
        return;
    const std::string lost = link_.port();
    std::string port = lost;
    try {
        port = target();
        link_.begin_reopen(port);
    } catch (const std::exception& e) {
        conclude(port, lost, std::string(e.what()));
        return;
    }
    pending_port_ = port;
    pending_lost_ = lost;
    outcome_timer_.start();
}

void SerialReconnect::check_outcome() {
    std::optional<std::optional<std::string>> outcome;
    try {
        outcome = link_.reopen_outcome();
    } catch (const std::exception& e) {
        outcome = std::optional<std::string>(e.what());
    }
    // Still under way; or released meanwhile, which leaves nothing to report.
    if (!outcome && link_.reopening())
        return;
    outcome_timer_.stop();
    if (outcome)
        conclude(pending_port_, pending_lost_, *outcome);
}

void SerialReconnect::conclude(const std::string& port, const std::string& lost,
                               const std::optional<std::string>& error) {
    if (error) {
        report_failure(port, *error);
        return;
    }
    timer_.stop();
    link_.counters().reconnects.fetch_add(1, std::memory_order_relaxed);
    sinks_.log(port == lost ? korvane_text("SerialReconnect", "串口已重新连接: ") + port
                            : korvane_text("SerialReconnect", "串口已重新连接: ") + port +
                                  korvane_text("SerialReconnect", " (原 ") + lost + ")");
    link_.start_reading();
    sinks_.reconnected(port, lost);
}

void SerialReconnect::report_failure(const std::string& port, const std::string& error) {
    const auto now = std::chrono::steady_clock::now();
    if (++failures_ == 1) {
        last_failure_line_ = now;
        sinks_.log(korvane_text("SerialReconnect", "重新连接串口 ") + port +
                   korvane_text("SerialReconnect", " 失败，每秒重试: ") + error);
        sinks_.failing();
    } else if (now - last_failure_line_ >= kReminderPeriod) {
        last_failure_line_ = now;
        sinks_.log(korvane_text("SerialReconnect", "串口仍无法重新连接，继续重试: ") + port + ": " +
                   error);
    }
}
