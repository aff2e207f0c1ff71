#include "publish/http/delay_request.h"

#include <nlohmann/json.hpp>
#include "text/operator_text.h"

std::variant<DelayRequest, std::string> parse_delay_request(std::string_view body) {
    nlohmann::ordered_json object;
    try {
        object = nlohmann::ordered_json::parse(body);
    } catch (const nlohmann::json::parse_error&) {
        return korvane_text("DelayRequest", "请求内容不是有效的 JSON");
    }
    if (!object.is_object())
        return korvane_text("DelayRequest", "请求内容必须是一个 JSON 对象");
    DelayRequest request;
    if (const auto target = object.find("target"); target != object.end()) {
        if (!target->is_string() || target->get<std::string>().empty())
            return korvane_text("DelayRequest", "成员 target 必须是输出的名称");
        request.target = target->get<std::string>();
    }
    auto delay = delay_member(object);
    if (auto* error = std::get_if<std::string>(&delay))
        return std::move(*error);
    request.delay = std::get<std::optional<DelaySetting>>(delay);
    if (const auto nudge = object.find("nudge_frames"); nudge != object.end()) {
        if (!nudge->is_number_integer() || nudge->get<std::int64_t>() < -1500 ||
            nudge->get<std::int64_t>() > 1500)
            return korvane_text("DelayRequest", "成员 nudge_frames 必须是整数帧数");
        if (request.delay)
            return korvane_text("DelayRequest", "延时与 nudge_frames 只能设置其一");
        request.nudge_frames = nudge->get<int>();
        if (request.nudge_frames == 0)
            return korvane_text("DelayRequest", "成员 nudge_frames 不能为 0");
        return request;
    }
    if (!request.delay)
        return korvane_text("DelayRequest", "缺少 delay_ms、delay 或 nudge_frames");
    return request;
}

std::string delays_body(const std::optional<DelaySetting>& global,
                        const std::vector<DelayHealth>& ways_out) {
    const DelaySetting all = global.value_or(DelaySetting{});
    nlohmann::ordered_json body;
    body["delay_ms"] = all.ms;
    body["delay"] = all.text();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const DelayHealth& way_out : ways_out)
        list.push_back({{"way_out", way_out.way_out},
                        {"delay_ms", way_out.delay_ms},
                        {"delay", way_out.delay},
                        {"own", way_out.own},
                        {"held", way_out.held}});
    body["ways_out"] = std::move(list);
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
