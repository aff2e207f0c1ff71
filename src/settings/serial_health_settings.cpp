#include "settings/serial_health_settings.h"

#include <algorithm>
#include <cstdint>

namespace {
// A day: longer than any game, and far from the limits of the clock's arithmetic.
constexpr std::int64_t kLongestAlarmS = 24 * 60 * 60;
}  // namespace

SerialHealthSettings serial_health_settings(const SettingsExtras& extras) {
    const SerialHealthSettings defaults;
    SerialHealthSettings settings;
    settings.auto_reconnect = extra_setting(extras, "auto_reconnect", defaults.auto_reconnect);
    // Whole seconds only: JSON would turn true into 1 and 2.5 into 2.
    const auto alarm = extras.find("silence_alarm_s");
    if (alarm != extras.end() && alarm->is_number_integer()) {
        settings.silence_alarm_s = static_cast<int>(
            std::clamp<std::int64_t>(alarm->get<std::int64_t>(), 0, kLongestAlarmS));
    }
    return settings;
}
