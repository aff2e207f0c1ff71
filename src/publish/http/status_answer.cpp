#include "publish/http/status_answer.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json push_section(const std::vector<PushHealth>& targets) {
    Json push = Json::array();
    for (const PushHealth& target : targets)
        push.push_back({{"name", target.name},
                        {"type", target.type},
                        {"state", target.state},
                        {"sent", target.sent},
                        {"acknowledged", target.acknowledged},
                        {"errors", target.errors},
                        {"last_error", or_null(target.last_error)},
                        {"last_ack_age_ms", or_null(target.last_ack_age_ms)}});
    return push;
}

// The main line's section and, beside it, a backup line's: the same members, and whether the
// line's frames are on air while there are two.
Json serial_json(const SerialHealth& serial, std::optional<bool> on_air) {
    std::uint64_t held_back = 0;
    for (const auto& [reason, count] : serial.frames_held_back)
        held_back += count;
    Json section = {{"port", or_null(serial.port)},
                    {"state", serial.state},
                    {"reads", serial.reads},
                    {"bytes", serial.bytes},
                    {"frames_decoded", serial.frames_decoded},
                    {"decode_failures", serial.decode_failures},
                    {"frames_held_back", held_back},
                    {"last_byte_age_ms", or_null(serial.last_byte_age_ms)},
                    {"last_frame_age_ms", or_null(serial.last_frame_age_ms)},
                    {"reconnects", serial.reconnects},
                    {"silent", serial.silent},
                    {"lock", serial.lock},
                    {"check", or_null(serial.check)}};
    if (on_air)
        section["on_air"] = *on_air;
    return section;
}

}  // namespace

std::string status_body(const HealthSnapshot& health) {
    const SerialHealth& serial = health.serial;
    const OutputHealth& output = health.output;
    std::uint64_t requests = 0;
    for (const auto& [path, count] : health.web.requests)
        requests += count;
    Json body;
    body["version"] = health.version;
    body["uptime_ms"] = health.uptime_ms;
    std::optional<bool> main_on_air;
    if (health.inputs)
        main_on_air = !health.inputs->backup_on_air;
    body["serial"] = serial_json(serial, main_on_air);
    if (health.inputs) {
        body["backup"] = serial_json(health.inputs->backup, health.inputs->backup_on_air);
        body["agree"] = or_null(health.inputs->agree);
        body["input_switches"] = health.inputs->switches;
        body["input_disagreements"] = health.inputs->disagreements;
        body["frames_lost_at_switches"] = health.inputs->frames_lost_at_switches;
    }
    body["output"] = {{"format", output.format},
                      {"folder", output.folder},
                      {"writes", output.writes},
                      {"failures", output.failures},
                      {"last_error", or_null(output.last_error)},
                      {"skipped_unchanged", output.skipped_unchanged}};
    body["web"] = {{"port", health.web.port},
                   {"requests", requests},
                   {"open_connections", health.web.open_connections},
                   {"dropped_connections", health.web.dropped_connections}};
    if (!health.push.empty())
        body["push"] = push_section(health.push);
    if (!health.delays.empty()) {
        Json delays = Json::array();
        for (const DelayHealth& delay : health.delays)
            delays.push_back({{"way_out", delay.way_out},
                              {"delay_ms", delay.delay_ms},
                              {"delay", delay.delay},
                              {"own", delay.own},
                              {"held", delay.held}});
        body["delays"] = std::move(delays);
    }
    // A system's error text may not be valid UTF-8: replaced, never thrown on.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// No Access-Control-Allow-Origin: the status names ports, hosts and errors, and a page from
// anywhere that a browser on the court's network opens must not be able to read it.
HttpAnswer status_answer(const HealthSnapshot& health, WallClock::time_point now) {
    return {200, http_head(200, now, {{"Content-type", "application/json"}}), status_body(health)};
}
