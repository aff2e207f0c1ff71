#include "publish/http/clock_answer.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

Json or_null(const std::optional<bool>& value) {
    return value ? Json(*value) : Json(nullptr);
}

std::string dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string clock_body(const ClockSnapshot& clock, std::chrono::steady_clock::time_point now) {
    Json body;
    body["seq"] = clock.seq;
    if (!clock.values) {
        body["received"] = nullptr;
        body["age_ms"] = nullptr;
        body["live"] = clock.live;
        body["game"] = nullptr;
        body["shot"] = nullptr;
        body["status_code"] = nullptr;
        body["interval_code"] = nullptr;
        return dump(body);
    }
    const ClockValues& v = *clock.values;
    body["received"] = iso_local_time_text(clock.received.wall);
    body["age_ms"] = std::max<std::int64_t>(
        0,
        std::chrono::duration_cast<std::chrono::milliseconds>(now - clock.received.steady).count());
    body["live"] = clock.live;
    body["game"] = {
        {"ms", v.game_ms}, {"text", v.game_text}, {"running", or_null(clock.game_running)}};
    body["shot"] = {{"ms", v.shot_ms},
                    {"text", v.shot_text},
                    {"running", or_null(clock.shot_running)},
                    {"shown", v.shot_shown}};
    body["status_code"] = v.status_code;
    body["interval_code"] = v.interval_code;
    return dump(body);
}

std::string game_event_body(GameEvent event, const ClockSnapshot& clock) {
    Json body;
    body["type"] = std::string(game_event_name(event));
    body["seq"] = clock.seq;
    if (clock.values) {
        body["received"] = iso_local_time_text(clock.received.wall);
        body["game_ms"] = clock.values->game_ms;
        body["shot_ms"] = clock.values->shot_ms;
    } else {
        body["received"] = nullptr;
        body["game_ms"] = nullptr;
        body["shot_ms"] = nullptr;
    }
    return dump(body);
}

HttpAnswer clock_answer(const ClockSnapshot& clock, WallClock::time_point now,
                        std::chrono::steady_clock::time_point steady_now) {
    return {200,
            http_head(200, now,
                      {{"Content-type", "application/json"}, {"Access-Control-Allow-Origin", "*"}}),
            clock_body(clock, steady_now)};
}
