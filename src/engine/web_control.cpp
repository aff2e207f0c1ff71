#include "engine/web_control.h"
#include "text/operator_text.h"

#include <QMetaObject>
#include <QSysInfo>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/capture_path.h"
#include "engine/engine.h"
#include "publish/http/request_origin.h"
#include "settings/settings_member_change.h"
#include "settings/settings_member_check.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kSettingsPath = "/api/settings";
constexpr std::string_view kSerialPath = "/api/serial";
constexpr std::string_view kCapturePath = "/api/capture";

// What the control answers carry: JSON nobody may keep (a settings answer lists the run's
// configuration).
HttpAnswer json_answer(int status, const Json& body, WallClock::time_point now) {
    return {status,
            http_head(status, now,
                      {{"Content-type", "application/json"}, {"Cache-Control", "no-store"}}),
            body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

HttpAnswer error_json(int status, std::string_view text, WallClock::time_point now) {
    return json_answer(status, Json{{"error", text}}, now);
}

// The rest of the target after the route's own: "format" of "/api/settings/format".
std::string_view below(std::string_view target, std::string_view route) {
    target.remove_prefix(route.size());
    if (!target.empty() && target.front() == '/')
        target.remove_prefix(1);
    return target;
}

}  // namespace

WebControl::WebControl(Engine& engine, std::string settings_path, ControlToken token,
                       WebControlActions actions)
    : engine_(engine),
      settings_path_(std::move(settings_path)),
      token_(std::move(token)),
      actions_(std::move(actions)),
      own_names_(own_host_names(QSysInfo::machineHostName().toStdString())) {}

std::vector<HttpRoute> WebControl::routes() {
    auto route = [this](std::string_view target, auto method) {
        HttpRoute r;
        r.target = std::string(target);
        r.request_answer = [this, method](const HttpRequest& request, WallClock::time_point now) {
            if (std::optional<HttpAnswer> refused = refusal(request, now))
                return std::move(*refused);
            return (this->*method)(request, now);
        };
        r.counted = false;
        return r;
    };
    return {route(kSettingsPath, &WebControl::answer_settings),
            route(kSerialPath, &WebControl::answer_serial),
            route(kCapturePath, &WebControl::answer_capture)};
}

std::optional<HttpAnswer> WebControl::refusal(const HttpRequest& request,
                                              WallClock::time_point now) {
    if (!request_is_from_this_box(request.host, request.origin, own_names_)) {
        if (foreign_pages_.should_log(request.peer, std::chrono::steady_clock::now()))
            engine_.log(fill_text(
                korvane_text(
                    "WebControl",
                    "控制请求被拒绝: 不是本机的页面或名称（Host: {1}，Origin: {2}，来自 {3}）"),
                {request.host, request.origin, request.peer}));
        return error_json(403, "Forbidden", now);
    }
    const ControlTokenCheck check = token_.check(request.authorization);
    const auto steady_now = std::chrono::steady_clock::now();
    if (check.warning && token_warnings_.should_log(*check.warning, steady_now))
        engine_.log(*check.warning);
    if (check.allowed)
        return std::nullopt;
    if (refusals_.should_log(request.peer, steady_now)) {
        const std::string why = request.authorization.empty()
                                    ? korvane_text("WebControl", "缺少控制令牌")
                                    : korvane_text("WebControl", "控制令牌错误");
        engine_.log(fill_text(korvane_text("WebControl", "控制请求被拒绝: {1}（来自 {2}）"),
                              {why, request.peer}));
    }
    HttpAnswer answer = error_json(401, "Unauthorized", now);
    // Said after the standard headers, before the empty line.
    answer.head.insert(answer.head.size() - 2, "WWW-Authenticate: Bearer\r\n");
    return answer;
}

HttpAnswer WebControl::answer_settings(const HttpRequest& request, WallClock::time_point now) {
    const std::string_view member = below(request.line.target, kSettingsPath);
    if (member.empty()) {
        if (request.line.method != "GET")
            return error_json(405, "Method Not Allowed", now);
        try {
            return json_answer(
                200, settings_without_secrets(read_settings_document(settings_path_)), now);
        } catch (const std::exception& e) {
            return error_json(409, std::string("加载配置时出错: ") + e.what(), now);
        }
    }
    if (request.line.method != "PUT")
        return error_json(405, "Method Not Allowed", now);
    return change_member(std::string(member), request, now);
}

HttpAnswer WebControl::change_member(const std::string& member, const HttpRequest& request,
                                     WallClock::time_point now) {
    Json value;
    try {
        value = Json::parse(request.body);
    } catch (const Json::parse_error& e) {
        return error_json(400, std::string("不是有效的 JSON: ") + e.what(), now);
    }
    auto changed = change_settings_member(settings_path_, member, value);
    if (const auto* error = std::get_if<std::string>(&changed))
        return error_json(400, *error, now);
    const Json saved = std::get<Json>(std::move(changed));
    on_control_thread([this, member, saved, peer = request.peer] {
        engine_.log(fill_text(korvane_text("WebControl", "设置已通过网页修改: {1}（来自 {2}）"),
                              {member, peer}));
        if (actions_.apply_setting)
            actions_.apply_setting(member, saved);
    });
    Json shown = settings_without_secrets(Json{{member, saved}});
    return json_answer(200, shown[member], now);
}

HttpAnswer WebControl::answer_serial(const HttpRequest& request, WallClock::time_point now) {
    if (below(request.line.target, kSerialPath) != "reconnect")
        return error_json(404, "Not Found", now);
    if (request.line.method != "POST")
        return error_json(405, "Method Not Allowed", now);
    on_control_thread([this, peer = request.peer] {
        engine_.log(
            fill_text(korvane_text("WebControl", "串口已通过网页重新连接（来自 {1}）"), {peer}));
        if (actions_.reconnect_serial)
            actions_.reconnect_serial();
    });
    return json_answer(202, Json{{"accepted", "serial/reconnect"}}, now);
}

HttpAnswer WebControl::answer_capture(const HttpRequest& request, WallClock::time_point now) {
    const std::string_view action = below(request.line.target, kCapturePath);
    if (action == "last") {
        if (request.line.method != "GET")
            return error_json(405, "Method Not Allowed", now);
        return download_last_capture(now);
    }
    if (action != "start" && action != "stop")
        return error_json(404, "Not Found", now);
    if (request.line.method != "POST")
        return error_json(405, "Method Not Allowed", now);
    if (action == "stop") {
        on_control_thread([this] { engine_.stop_capture(); });
        return json_answer(202, Json{{"accepted", "capture/stop"}}, now);
    }
    std::string path;
    try {
        path = capture_path_in(engine_.state().settings().folder, now);
    } catch (const std::exception& e) {
        return error_json(500, std::string("录制串口数据时出错: ") + e.what(), now);
    }
    on_control_thread([this, path] { engine_.start_capture(path); });
    return json_answer(202, Json{{"accepted", "capture/start"}, {"path", path}}, now);
}

HttpAnswer WebControl::download_last_capture(WallClock::time_point now) const {
    const std::string path = engine_.last_capture_path();
    if (path.empty())
        return error_json(404, korvane_text("WebControl", "没有录制文件"), now);
    std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                       std::ios::binary);
    if (!file)
        return error_json(404, korvane_text("WebControl", "无法读取录制文件: ") + path, now);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const std::string name =
        std::filesystem::path(std::u8string(path.begin(), path.end())).filename().string();
    const std::string disposition = "attachment; filename=\"" + name + "\"";
    return {200,
            http_head(200, now,
                      {{"Content-Type", "application/octet-stream"},
                       {"Content-Disposition", disposition},
                       {"Cache-Control", "no-store"}}),
            bytes.str()};
}

void WebControl::on_control_thread(std::function<void()> work) {
    QMetaObject::invokeMethod(&engine_, std::move(work), Qt::QueuedConnection);
}
