#include "publish/push/push_values.h"

#include <algorithm>

namespace {

std::size_t index_of(std::string_view source) {
    return static_cast<std::size_t>(
        std::find(kPushValueSources.begin(), kPushValueSources.end(), source) -
        kPushValueSources.begin());
}

std::string flag_text(const std::optional<bool>& flag) {
    if (!flag)
        return {};
    return *flag ? "true" : "false";
}

}  // namespace

bool is_push_value_source(std::string_view source) {
    return index_of(source) < kPushValueSources.size();
}

PushValues::PushValues(const CurrentReading& reading, const ClockSnapshot* clock,
                       WallClock::time_point now) {
    values_[0] = reading.quarter_time;
    values_[1] = reading.attack_time;
    values_[2] = reading.status_code;
    values_[3] = reading.interval_code;
    values_[4] = timestamp_text(now);
    if (clock != nullptr) {
        if (clock->values) {
            values_[5] = std::to_string(clock->values->game_ms);
            values_[6] = std::to_string(clock->values->shot_ms);
        }
        values_[7] = flag_text(clock->game_running);
        values_[8] = flag_text(clock->shot_running);
        values_[9] = clock->live ? "true" : "false";
    }
}

const std::string& PushValues::value(std::string_view source) const {
    static const std::string kNone;
    const std::size_t index = index_of(source);
    return index < values_.size() ? values_[index] : kNone;
}
