#include "timer/held_back_log.h"
#include "text/operator_text.h"

#include "timer/hex_text.h"

std::string HeldBackLog::line(HoldReason reason, std::string_view bytes) {
    switch (reason) {
        case HoldReason::superseded:
            return korvane_text("HeldBackLog", "跳过积压的旧帧: ") + hex_preview(bytes);
        case HoldReason::incomplete:
            return korvane_text("HeldBackLog", "丢弃不完整数据: ") + hex_preview(bytes);
        default:
            return fill_text(korvane_text("HeldBackLog", "未发布（{1}）: "),
                             {hold_reason_text(reason)}) +
                   hex_preview(bytes);
    }
}

void HeldBackLog::on_held_back(HoldReason reason, std::string_view bytes, Clock::time_point now) {
    FailureThrottle& throttle = throttles_[static_cast<std::size_t>(reason)];
    if (auto verdict = throttle.failure(line(reason, bytes), now); verdict.line)
        log_(*verdict.line);
}

void HeldBackLog::on_frame(Clock::time_point now) {
    for (FailureThrottle& throttle : throttles_) {
        if (auto held = throttle.success(now))
            log_(*held);
    }
}

void HeldBackLog::flush() {
    on_frame(Clock::now() + FailureThrottle::kInterval);
}
