#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "publish/push/push_protocol.h"
#include "publish/retry_schedule.h"
#include "shared/health_snapshot.h"

// What a push target tells: its health for /api/status and /metrics, its log lines, and when it
// tries again. Connection failures are logged first, then at most one per 30 s (RetrySchedule);
// so are losses and refused requests, and "connected" follows only a loss that was logged, so a
// target that drops every connection at once costs a line a minute, not two a second. Called on
// the target's thread; health() from any.
class PushReport {
public:
    using Clock = std::chrono::steady_clock;
    using LogSink = std::function<void(std::string_view)>;

    static constexpr std::chrono::seconds kLinePeriod{30};

    PushReport(std::string name, const char* type, LogSink log);

    // An attempt to connect begins; "failed" stays until one succeeds.
    void connecting();
    void connected();
    // The attempt failed; returns the delay before the next one.
    std::chrono::milliseconds attempt_failed(const std::string& reason, Clock::time_point now);
    // A connection that was made is gone; returns the delay before the next attempt.
    std::chrono::milliseconds lost(const std::string& reason, Clock::time_point now);
    void sent();
    // The target took a request (nothing when it answers nothing) or refused it.
    void settled(const PushReply* reply, Clock::time_point now);

    // A line of the target's own (a password file others can read), as it is.
    void note(const std::string& line) { log_(line); }

    PushHealth health() const;
    const std::string& name() const { return name_; }

private:
    void error(const std::string& text);

    const std::string name_;
    LogSink log_;
    RetrySchedule retries_;
    bool lost_logged_ = true;
    std::optional<Clock::time_point> last_lost_line_;
    std::optional<Clock::time_point> last_refusal_line_;

    mutable std::mutex mutex_;
    PushHealth health_;
    std::optional<Clock::time_point> last_ack_;
};
