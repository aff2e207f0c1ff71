#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class SerialLink;

// Opens the console's port again after a read failure (a USB adapter kicked out, a loose cable),
// every second until it opens or the reopening is stopped, so the clock comes back on air
// without anyone at the window. On the control thread, whose event loop drives the timer.
//
// A USB adapter often returns under another name: when the lost name has not come back but the
// same adapter (vendor, product and serial number) is listed under another, that one is opened.
// Failures are logged quietly: the first one, then a reminder every 30 s.
//
// A port is opened without waiting on this thread: a serial device server's open (tcp://) may
// take up to two seconds (a box switched off, a network gone), every second, and the window must
// stay with the operator meanwhile. The outcome is looked at every kOutcomeCheck; no new attempt
// starts while one is under way.
class SerialReconnect {
public:
    struct Sinks {
        std::function<void(std::string_view)> log;
        // The first reopening failed: the port is gone for now.
        std::function<void()> failing;
        // The port is open and read again, under `port`; `lost_port` is the name it was lost
        // under.
        std::function<void(const std::string& port, const std::string& lost_port)> reconnected;
    };

    SerialReconnect(SerialLink& link, Sinks sinks);

    // Starts reopening the link's port; the first attempt comes a period later.
    void begin();
    // Stops reopening; a port already opened again stays open.
    void stop();
    bool active() const { return timer_.isActive(); }

    static constexpr std::chrono::milliseconds kRetryPeriod{1000};
    static constexpr std::chrono::milliseconds kOutcomeCheck{20};
    static constexpr std::chrono::seconds kReminderPeriod{30};

private:
    void attempt();
    void check_outcome();
    void conclude(const std::string& port, const std::string& lost,
                  const std::optional<std::string>& error);
    std::string target() const;
    void report_failure(const std::string& port, const std::string& error);

    SerialLink& link_;
    Sinks sinks_;
    QTimer timer_;
    QTimer outcome_timer_;
    // The attempt under way without waiting: the name it opens and the name lost.
    std::string pending_port_;
    std::string pending_lost_;
    int failures_ = 0;
    std::chrono::steady_clock::time_point last_failure_line_{};
};
