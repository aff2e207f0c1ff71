// POST /api/delay: a button panel sets or nudges the delays while frames flow. It runs on the
// service's thread and never waits for the control thread: the delays take their own lock.
#include "engine/engine.h"
#include "publish/http/control_refusal_log.h"
#include "publish/http/control_token.h"
#include "publish/http/delay_request.h"
#include "publish/http/request_origin.h"

#include <QSysInfo>
#include "text/operator_text.h"

namespace {

constexpr std::string_view kDelayPath = "/api/delay";

HttpAnswer unauthorized(WallClock::time_point now) {
    // The head ends with the CRLF of its empty line, so inserting two characters before its end
    // makes the challenge the last header. A head shorter than two characters would wrap the
    // position round.
    HttpAnswer answer = error_answer(401, "Unauthorized", now);
    // Said after the standard headers, before the empty line.
    answer.head.insert(answer.head.size() - 2, "WWW-Authenticate: Bearer\r\n");
    return answer;
}

}  // namespace

// Adds the route at most once; later calls return early. The handler holds a bare pointer to this
// engine, so the engine has to outlive the service that calls it.
void Engine::enable_delay_control(const SettingsExtras& extras) {
    const std::optional<std::string> file = control_token_file(extras);
    // Without the member there is no control path: POST is refused as any other method.
    if (!file || delay_control_added_)
        return;
    // Set only once a token file is known, so a call with settings that lack the member does not
    // block a later one that has it.
    delay_control_added_ = true;
    // Shared pointers keep the token and the refusal logs alive after this call and common to all
    // copies of the handler, so throttling carries over from one request to the next.
    auto token = std::make_shared<const ControlToken>(*file);
    auto refusals = std::make_shared<ControlRefusalLog>();
    // A page of another site, or another name for the box, is refused as on the other control
    // paths.
    auto foreign_pages = std::make_shared<ControlRefusalLog>();
    // Read once and copied into the handler: a host renamed while the program runs is still known
    // here by its old names.
    const std::vector<std::string> own_names =
        own_host_names(QSysInfo::machineHostName().toStdString());
    HttpRoute route;
    route.target = std::string(kDelayPath);
    route.counted = false;
    // The order of the checks decides the answer: origin (403), token (401), path (404), method
    // (405), then the body. A GET without a valid token therefore gets 401, not 405.
    route.request_answer = [this, token, refusals, foreign_pages, own_names](
                               const HttpRequest& request, WallClock::time_point now) {
        if (!request_is_from_this_box(request.host, request.origin, own_names)) {
            if (foreign_pages->should_log(request.peer, std::chrono::steady_clock::now()))
                log(fill_text(
                    korvane_text(
                        "WebControl",
                        "控制请求被拒绝: 不是本机的页面或名称（Host: {1}，Origin: {2}，来自 {3}）"),
                    {request.host, request.origin, request.peer}));
            return error_answer(403, "Forbidden", now);
        }
        // The warning is logged whether or not the check allows the request, and without the
        // throttling that refusals get.
        const ControlTokenCheck check = token->check(request.authorization);
        if (check.warning)
            log(*check.warning);
        if (!check.allowed) {
            // Only the log line is throttled by peer; the 401 goes out for every refused request.
            if (refusals->should_log(request.peer, std::chrono::steady_clock::now()))
                log(fill_text(
                    korvane_text("WebControl", "控制请求被拒绝: {1}（来自 {2}）"),
                    {request.authorization.empty() ? korvane_text("WebControl", "缺少控制令牌")
                                                   : korvane_text("WebControl", "控制令牌错误"),
                     request.peer}));
            return unauthorized(now);
        }
        if (request.line.target != kDelayPath)
            return error_answer(404, now);
        if (request.line.method != "POST")
            return error_answer(405, "Method Not Allowed", now);
        return answer_delay_request(request.body, now);
    };
    add_web_route(std::move(route));
}

// Changes either the delay for all, when the request names no target, or one way out's own. Both
// error answers return before anything is set, so a refused request leaves the delays as they
// were.
HttpAnswer Engine::answer_delay_request(std::string_view body, WallClock::time_point now) {
    std::variant<DelayRequest, std::string> parsed = parse_delay_request(body);
    if (const auto* error = std::get_if<std::string>(&parsed))
        return error_answer(400, *error, now);
    const DelayRequest& request = std::get<DelayRequest>(parsed);
    if (!request.target) {
        // A given delay replaces the old one and the nudge is then ignored. Otherwise the nudge
        // starts from the delay for all, or from a default DelaySetting when none is set.
        const DelaySetting next =
            request.delay ? *request.delay
                          : delays_.global().value_or(DelaySetting{}).nudged(request.nudge_frames);
        delays_.set_global(next);
        log(fill_text(korvane_text("DelayControl", "延时已设置: 全部 {1}"), {next.text()}));
    } else {
        const std::string& name = *request.target;
        if (!delays_.attached(name))
            return error_answer(
                404, fill_text(korvane_text("DelayControl", "没有名为 {1} 的输出"), {name}), now);
        // A nudge starts from what is in force for this way out, and the result is stored as its
        // own delay even if it had none before.
        const DelaySetting next =
            request.delay ? *request.delay : delays_.in_force(name).nudged(request.nudge_frames);
        delays_.set_own(name, next);
        log(fill_text(korvane_text("DelayControl", "延时已设置: {1} {2}"), {name, next.text()}));
    }
    // The body is read back from the delays after the change, so the panel sees the resulting
    // state rather than an echo of its request.
    return {
        200,
        http_head(200, now, {{"Content-type", "application/json"}, {"Cache-Control", "no-store"}}),
        delays_body(delays_.global(), delays_.all())};
}
