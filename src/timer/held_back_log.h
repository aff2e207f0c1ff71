#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "log/failure_throttle.h"
#include "timer/hold_reason.h"

// The log lines for bytes that did not go on air: a console out of step holds back every frame,
// so each reason's line is logged at most once a second with a count of the others, as every
// failure that comes with each frame is.
class HeldBackLog {
public:
    using Clock = std::chrono::steady_clock;

    explicit HeldBackLog(std::function<void(std::string_view)> log) : log_(std::move(log)) {}

    void on_held_back(HoldReason reason, std::string_view bytes, Clock::time_point now);
    // A frame went on air: lines held for the count are logged once their second is over.
    void on_frame(Clock::time_point now);
    // Reading ends: every line still held is logged.
    void flush();

    // "丢弃不完整数据: 21 00", "未发布（帧边界无法确认）: 21 00".
    static std::string line(HoldReason reason, std::string_view bytes);

private:
    std::function<void(std::string_view)> log_;
    std::array<FailureThrottle, kHoldReasonCount> throttles_;
};
