#include "publish/http/http_request_handler.h"
#include "text/operator_text.h"

#include <algorithm>
#include <exception>
#include <string>

RequestHandler::RequestHandler(RecordSource record_source, LogSink log,
                               std::vector<HttpRoute> routes,
                               std::shared_ptr<HttpCounters> counters)
    : record_source_(std::move(record_source)),
      log_(std::move(log)),
      routes_(std::move(routes)),
      counters_(std::move(counters)) {}

bool RequestHandler::is_time_target(std::string_view target) {
    return target == "/" || target == "/api/time" || target == "/api/time/";
}

namespace {

bool route_matches(const HttpRoute& route, std::string_view target) {
    if (target == route.target)
        return true;
    if (route.request_answer)
        return target.size() > route.target.size() && target.starts_with(route.target) &&
               target[route.target.size()] == '/';
    return route.takes_query && target.size() > route.target.size() &&
           target.starts_with(route.target) && target[route.target.size()] == '?';
}

}  // namespace

const HttpRoute* RequestHandler::find_route(std::string_view target) const {
    const auto route = std::find_if(routes_.begin(), routes_.end(),
                                    [&](const HttpRoute& r) { return route_matches(r, target); });
    return route != routes_.end() ? &*route : nullptr;
}

bool RequestHandler::takes_whole_request(std::string_view target) const {
    const HttpRoute* route = find_route(target);
    return route && route->request_answer;
}

void RequestHandler::count(const HttpRoute* route, std::string_view target) const {
    if (counters_)
        counters_->count_request(route && route->counted ? std::string_view(route->target)
                                                         : target);
}

HttpAnswer RequestHandler::answer(const HttpRequestLine& request, WallClock::time_point now) const {
    const HttpRoute* route = find_route(request.target);
    count(route, request.target);
    // HEAD keeps the standard rejection without a body, on a control path too.
    if (route && route->request_answer && request.method != "HEAD")
        return answer_request_route(*route, HttpRequest{request, {}, {}, {}, {}, {}}, now);
    return answer_line(request, route, now);
}

HttpAnswer RequestHandler::answer_whole(const HttpRequest& request,
                                        WallClock::time_point now) const {
    const HttpRoute* route = find_route(request.line.target);
    count(route, request.line.target);
    if (route && route->request_answer && request.line.method != "HEAD")
        return answer_request_route(*route, request, now);
    return answer_line(request.line, route, now);
}

HttpAnswer RequestHandler::answer_line(const HttpRequestLine& request, const HttpRoute* route,
                                       WallClock::time_point now) const {
    if (request.method != "GET") {
        // A HEAD answer carries no body, as HTTP requires.
        return error_answer(501, now, request.method != "HEAD");
    }
    if (is_time_target(request.target))
        return answer_time(now);
    if (route)
        return answer_route(*route, now);
    return error_answer(404, now);
}

HttpAnswer RequestHandler::answer_request_route(const HttpRoute& route, const HttpRequest& request,
                                                WallClock::time_point now) const {
    try {
        return route.request_answer(request, now);
    } catch (const std::exception& e) {
        return error_answer(500, e.what(), now);
    } catch (...) {
        return error_answer(500, "未知错误", now);
    }
}

HttpAnswer RequestHandler::reject(int status, WallClock::time_point now) const {
    if (counters_)
        counters_->count_request(HttpCounters::kOtherPath);
    return error_answer(status, now);
}

HttpAnswer RequestHandler::answer_route(const HttpRoute& route, WallClock::time_point now) const {
    try {
        return route.answer(now);
    } catch (const std::exception& e) {
        return error_answer(500, e.what(), now);
    } catch (...) {
        // not a text: an answer's bytes are the same in every language.
        return error_answer(500, "未知错误", now);
    }
}

HttpAnswer RequestHandler::answer_time(WallClock::time_point now) const {
    std::string error;
    try {
        const OutputRecord record = record_source_();
        log_(korvane_text("HttpRequestHandler", "获取到的时间数据: quarter=") +
             record.quarter_time + ", attack=" + record.attack_time +
             ", status=" + record.status_code + ", interval=" + record.interval_code);
        HttpAnswer answer = time_answer(record, now);
        log_(korvane_text("HttpRequestHandler", "生成的JSON响应: ") + answer.body);
        return answer;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = korvane_text("HttpRequestHandler", "未知错误");
    }
    try {
        log_(korvane_text("HttpRequestHandler", "处理请求时出错: ") + error);
    } catch (...) {
    }
    return error_answer(500, error, now);
}
