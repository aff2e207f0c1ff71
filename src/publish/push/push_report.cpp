#include "publish/push/push_report.h"
#include "text/operator_text.h"

PushReport::PushReport(std::string name, const char* type, LogSink log)
    : name_(std::move(name)), log_(std::move(log)) {
    health_.name = name_;
    health_.type = type;
}

void PushReport::connecting() {
    std::lock_guard lock(mutex_);
    if (health_.state != "failed")
        health_.state = "connecting";
}

void PushReport::connected() {
    retries_.succeeded();
    {
        std::lock_guard lock(mutex_);
        health_.state = "connected";
    }
    if (lost_logged_)
        log_(korvane_text("PushReport", "图形推送已连接: ") + name_);
}

std::chrono::milliseconds PushReport::attempt_failed(const std::string& reason,
                                                     Clock::time_point now) {
    error(reason);
    const std::chrono::milliseconds delay = retries_.failed(now);
    if (retries_.log_this_failure())
        log_(korvane_text("PushReport", "图形推送连接失败: ") + name_ + ": " + reason);
    return delay;
}

std::chrono::milliseconds PushReport::lost(const std::string& reason, Clock::time_point now) {
    error(reason);
    lost_logged_ = !last_lost_line_ || now - *last_lost_line_ >= kLinePeriod;
    if (lost_logged_) {
        last_lost_line_ = now;
        log_(korvane_text("PushReport", "图形推送连接断开: ") + name_ + ": " + reason);
    }
    return retries_.failed(now);
}

void PushReport::sent() {
    std::lock_guard lock(mutex_);
    ++health_.sent;
}

void PushReport::settled(const PushReply* reply, Clock::time_point now) {
    const bool refused = reply != nullptr && !reply->ok;
    {
        std::lock_guard lock(mutex_);
        last_ack_ = now;
        if (refused) {
            ++health_.errors;
            health_.last_error = reply->text;
        } else {
            ++health_.acknowledged;
        }
    }
    if (refused && (!last_refusal_line_ || now - *last_refusal_line_ >= kLinePeriod)) {
        last_refusal_line_ = now;
        log_(korvane_text("PushReport", "图形推送被拒绝: ") + name_ + ": " + reply->text);
    }
}

PushHealth PushReport::health() const {
    std::lock_guard lock(mutex_);
    PushHealth health = health_;
    if (last_ack_)
        health.last_ack_age_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *last_ack_)
                .count();
    return health;
}

void PushReport::error(const std::string& text) {
    std::lock_guard lock(mutex_);
    ++health_.errors;
    health_.last_error = text;
    health_.state = "failed";
}
