#include "timer/plausible_reading.h"

#include <cstdint>

#include "text/operator_text.h"

namespace {

struct Bound {
    const char* name;
    std::int64_t TimerReading::*field;
    std::int64_t most;
};

constexpr Bound kBounds[] = {
    {KORVANE_TEXT_NOOP("PlausibleReading", "单节分钟"), &TimerReading::minutes, 99},
    {KORVANE_TEXT_NOOP("PlausibleReading", "单节秒数"), &TimerReading::seconds, 59},
    {KORVANE_TEXT_NOOP("PlausibleReading", "跑秒字节"), &TimerReading::running_time, 99},
    {KORVANE_TEXT_NOOP("PlausibleReading", "进攻秒数"), &TimerReading::attack_time, 99},
};

}  // namespace

std::optional<std::string> implausible_fields(const TimerReading& reading) {
    std::string found;
    for (const Bound& bound : kBounds) {
        const std::int64_t value = reading.*bound.field;
        if (value <= bound.most)
            continue;
        if (!found.empty())
            found += ", ";
        found += korvane_text("PlausibleReading", bound.name) + " " + std::to_string(value) +
                 korvane_text("PlausibleReading", " (最大 ") + std::to_string(bound.most) + ")";
    }
    if (found.empty())
        return std::nullopt;
    return found;
}
