#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "publish/http/http_answer.h"
#include "publish/http/http_counters.h"
#include "publish/http/http_request_head.h"
#include "shared/local_time.h"
#include "shared/output_record.h"

// One more path the service answers to GET, compared exactly as sent like the time targets.
struct HttpRoute {
    std::string target;
    std::function<HttpAnswer(WallClock::time_point now)> answer;
    // Also answers the target followed by a query string ("/overlay?show=game"), which the
    // page reads itself; the request is counted under the target.
    bool takes_query = false;
    // A control path: answers the whole request, whatever its method (`answer` is unused), and
    // every target below its own ("/api/settings/format").
    std::function<HttpAnswer(const HttpRequest&, WallClock::time_point now)> request_answer{};
    // Counted under its own target in /api/status and /metrics; otherwise among "other", so the
    // monitoring's answers keep their bytes.
    bool counted = true;
};

// Answers one request of the time service. GET of "/", "/api/time" or "/api/time/" (compared
// exactly as sent: case, percent signs and query string included) answers the current record,
// GET of a route's target its answer; any other GET target gets 404, any other method 501. It
// touches no file and never waits for the UI thread: the record comes from the given source,
// the log lines go to the given sink.
class RequestHandler {
public:
    // Takes the timestamp and one consistent snapshot of the current reading.
    using RecordSource = std::function<OutputRecord()>;
    using LogSink = std::function<void(std::string_view)>;

    // `counters`, when given, counts every request by its target.
    RequestHandler(RecordSource record_source, LogSink log, std::vector<HttpRoute> routes = {},
                   std::shared_ptr<HttpCounters> counters = {});

    HttpAnswer answer(const HttpRequestLine& request, WallClock::time_point now) const;
    // A request that carries credentials or a body: a control path's, or answered as above.
    HttpAnswer answer_whole(const HttpRequest& request, WallClock::time_point now) const;
    // The answer to a request whose head was rejected; counted as a request to "other".
    HttpAnswer reject(int status, WallClock::time_point now) const;

    static bool is_time_target(std::string_view target);
    // The target is a control path's, which reads the whole request (who sent it included).
    bool takes_whole_request(std::string_view target) const;

private:
    const HttpRoute* find_route(std::string_view target) const;
    void count(const HttpRoute* route, std::string_view target) const;
    HttpAnswer answer_line(const HttpRequestLine& request, const HttpRoute* route,
                           WallClock::time_point now) const;
    HttpAnswer answer_time(WallClock::time_point now) const;
    HttpAnswer answer_route(const HttpRoute& route, WallClock::time_point now) const;
    HttpAnswer answer_request_route(const HttpRoute& route, const HttpRequest& request,
                                    WallClock::time_point now) const;

    RecordSource record_source_;
    LogSink log_;
    std::vector<HttpRoute> routes_;
    std::shared_ptr<HttpCounters> counters_;
};
