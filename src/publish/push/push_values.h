#pragma once

#include <array>
#include <string>
#include <string_view>

#include "shared/clock_snapshot.h"
#include "shared/local_time.h"
#include "shared/shared_state.h"

// The values a target can be given, by the names the settings use: the five published texts,
// then the clock as data.
inline constexpr std::array<std::string_view, 10> kPushValueSources{
    "quarter_time", "attack_time", "status_code",  "interval_code", "timestamp",
    "game_ms",      "shot_ms",     "game_running", "shot_running",  "live"};

bool is_push_value_source(std::string_view source);

// One reading's values, as texts, in kPushValueSources' order. A clock value not known yet
// (before the first reading, or whether a clock runs before it was seen to move) is empty.
class PushValues {
public:
    PushValues() = default;
    PushValues(const CurrentReading& reading, const ClockSnapshot* clock,
               WallClock::time_point now);

    // Empty for a name that is not a source.
    const std::string& value(std::string_view source) const;

    bool operator==(const PushValues&) const = default;

private:
    std::array<std::string, kPushValueSources.size()> values_;
};
