#include "publish/http/control_refusal_log.h"

bool ControlRefusalLog::should_log(const std::string& address, SteadyClock::time_point now) {
    std::lock_guard lock(mutex_);
    std::erase_if(logged_at_, [now](const auto& entry) { return now - entry.second >= kPeriod; });
    const auto [it, fresh] = logged_at_.try_emplace(address, now);
    return fresh;
}
