#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/local_time.h"
#include "shared/output_record.h"

// The bytes of one HTTP answer: the head is sent in one write, the body in a second one.
struct HttpAnswer {
    int status = 0;
    std::string head;
    std::string body;
    // The head opens an event stream: no body follows, the connection stays open for events.
    bool event_stream = false;
    // The stream also carries the activity log's lines.
    bool stream_log = false;
};

using HttpHeaders = std::vector<std::pair<std::string_view, std::string_view>>;

// The value of the Server header.
extern const std::string_view kHttpServerName;

// "Tue, 15 Dec 2026 05:50:57 GMT" (IMF-fixdate), independent of the locale.
std::string http_date(WallClock::time_point when);

// "OK", "Not Found", ...; "Unknown" for a code this service never sends.
std::string_view http_reason(int status);

// "HTTP/1.0 {code} {reason}", Server, Date, then the given headers, every line ended by CR LF,
// and the empty line. Every answer is HTTP/1.0 and closes the connection, so there is neither a
// Content-Length nor a Connection header.
std::string http_head(int status, WallClock::time_point now, const HttpHeaders& headers);

// {"data":[{"timestamp":...,"quarter_time":...,"attack_time":...,"status_code":...,
// "interval_code":...}]} as one line of compact JSON, non-ASCII characters unescaped.
std::string time_body(const OutputRecord& record);

// {"error": "{description}"}, one blank after the colon, the description JSON-escaped.
std::string error_body(std::string_view description);

// 200 with the time body, readable from any web page.
HttpAnswer time_answer(const OutputRecord& record, WallClock::time_point now);

// An error answer with {"error": "{description}"}; the description defaults to the reason.
// with_body = false leaves the body out (the answer to a HEAD request).
HttpAnswer error_answer(int status, WallClock::time_point now, bool with_body = true);
HttpAnswer error_answer(int status, std::string_view description, WallClock::time_point now);
