/*
 * Tests how a parsed request becomes the head and body of an HTTP answer, without a socket. A
 * RequestHandler gets its record source, its log and any further routes as callbacks, and the
 * current time as an argument, so whole heads can be compared byte for byte. The helper handle()
 * runs one request and records the answer, the log lines and the number of source reads. The
 * remaining tests call the date, body and error functions directly, as the handler's answers are
 * made of the same pieces.
 */
#include <doctest/doctest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "publish/http/http_answer.h"
#include "publish/http/http_request_handler.h"

namespace {

WallClock::time_point at(long long seconds_since_epoch) {
    return WallClock::time_point(std::chrono::seconds(seconds_since_epoch));
}

// Tue, 15 Dec 2026 05:50:57 GMT
const WallClock::time_point kNow = at(1797313857);
const std::string kDateLine = "Date: Tue, 15 Dec 2026 05:50:57 GMT\r\n";
// Built from kDateLine during start-up. Objects at namespace scope in one file are initialised in
// the order they are written, so kDateLine has to stay above this line.
const std::string kHeadStart = "Server: Korvane/2.0.4\r\n" + kDateLine;

// The timestamp is plain text that reaches the body unchanged; it has no tie to kNow, which only
// feeds the Date line.
const OutputRecord kFirstRecord{"2026-12-15 13:50:57", "00:00", "24", "", ""};
const std::string kFirstBody =
    R"({"data":[{"timestamp":"2026-12-15 13:50:57","quarter_time":"00:00","attack_time":"24",)"
    R"("status_code":"","interval_code":""}]})";
// Error bodies carry a blank after the colon, the time body does not. Comparisons are exact, so
// the two styles must not be mixed.
const std::string kNotFoundBody = R"({"error": "Not Found"})";
const std::string kNotImplementedBody = R"({"error": "Not Implemented"})";

struct Handled {
    HttpAnswer answer;
    std::vector<std::string> log;
    // Shows whether the source was consulted at all: a refused request must leave it at 0.
    int record_reads = 0;
};

Handled handle(const std::string& method, const std::string& target, bool source_fails = false) {
    Handled out;
    // Both callbacks write into out by reference, which works because the handler is used only
    // inside this function.
    RequestHandler handler(
        [&]() -> OutputRecord {
            ++out.record_reads;
            // The read is counted before the throw, so a failing read counts too.
            if (source_fails)
                throw std::runtime_error("读取失败 \"x\"");
            return kFirstRecord;
        },
        [&](std::string_view line) { out.log.emplace_back(line); });
    out.answer = handler.answer({method, target, "HTTP/1.1"}, kNow);
    return out;
}

}  // namespace

TEST_CASE("http date") {
    struct Case {
        const char* name;
        long long seconds;
        std::string expected;
    };
    // The second before the epoch needs rounding down, to day -1 and second 86399, not towards
    // zero. In the year 2000 case, day 11017 is 60 days after 1 January, which is 1 March only if
    // that year has a 29 February.
    const std::vector<Case> cases{
        {"example", 1797313857LL, "Tue, 15 Dec 2026 05:50:57 GMT"},
        {"epoch", 0LL, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {"leap day", 1709251199LL, "Thu, 29 Feb 2024 23:59:59 GMT"},
        {"before epoch", -1LL, "Wed, 31 Dec 1969 23:59:59 GMT"},
        {"century leap", 951912000LL, "Wed, 01 Mar 2000 12:00:00 GMT"},
        {"century, no leap", 4107459723LL, "Sun, 28 Feb 2100 01:02:03 GMT"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        CHECK(http_date(at(c.seconds)) == c.expected);
    }
}

// Expected bytes are those of a compact JSON dump with non-ASCII left as it is.
TEST_CASE("time body") {
    struct Case {
        const char* name;
        OutputRecord record;
        std::string expected;
    };
    // Quotes, backslashes and control characters below 0x20 are escaped, with the short forms
    // where JSON has them. The slash, 0x7F, U+2028 and characters beyond the BMP pass through as
    // raw bytes.
    const std::vector<Case> cases{
        {"before the first frame", {"2026-12-15 13:50:57", "00:00", "24", "", ""}, kFirstBody},
        {"escapes",
         {"t", "第四节\"q\"", "a\\b/c", std::string("\x01\x1f\x7f", 3), "\b\f\n\r\t"},
         "{\"data\":[{\"timestamp\":\"t\",\"quarter_time\":"
         "\"第四节\\\"q\\\"\",\"attack_time\":\"a\\\\b/c\","
         "\"status_code\":\"\\u0001\\u001f\x7f\","
         "\"interval_code\":\"\\b\\f\\n\\r\\t\"}]}"},
        {"beyond the BMP",
         {"x", "é中🏀", "\u2028", "33", "0"},
         "{\"data\":[{\"timestamp\":\"x\",\"quarter_time\":\"é中🏀\","
         "\"attack_time\":\"\xe2\x80\xa8\",\"status_code\":\"33\","
         "\"interval_code\":\"0\"}]}"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        CHECK(time_body(c.record) == c.expected);
    }
}

TEST_CASE("error body") {
    struct Case {
        const char* name;
        std::string description;
        std::string expected;
    };
    // The NUL needs an explicit length, or the string would be empty. The byte FF is not valid
    // UTF-8 and comes out as U+FFFD, bytes EF BF BD, which keeps the body valid JSON.
    const std::vector<Case> cases{
        {"not found", "Not Found", kNotFoundBody},
        {"escaped", "boom \"x\"\n\\ 中文", "{\"error\": \"boom \\\"x\\\"\\n\\\\ 中文\"}"},
        {"NUL", std::string("\0", 1), R"({"error": "\u0000"})"},
        {"invalid UTF-8 replaced", "a\xff", "{\"error\": \"a\xef\xbf\xbd\"}"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        CHECK(error_body(c.description) == c.expected);
    }
}

TEST_CASE("handler answers") {
    // The status line says HTTP/1.0 although handle() sends HTTP/1.1 requests. Only the 200 head
    // carries the Access-Control-Allow-Origin line.
    const std::string ok = "HTTP/1.0 200 OK\r\n" + kHeadStart +
                           "Content-type: application/json\r\n"
                           "Access-Control-Allow-Origin: *\r\n\r\n";
    const std::string not_found =
        "HTTP/1.0 404 Not Found\r\n" + kHeadStart + "Content-type: application/json\r\n\r\n";
    const std::string not_implemented =
        "HTTP/1.0 501 Not Implemented\r\n" + kHeadStart + "Content-type: application/json\r\n\r\n";
    struct Case {
        const char* method;
        std::string target;
        std::string head;
        std::string body;
        int record_reads;
    };
    // Targets are compared as sent: no query is cut off, no case folded and no escape decoded, so
    // /api/%74ime is not found although %74 is a t. Methods are case-sensitive too, and "get" is
    // answered with 501.
    const std::vector<Case> cases{
        {"GET", "/", ok, kFirstBody, 1},
        {"GET", "/api/time", ok, kFirstBody, 1},
        {"GET", "/api/time/", ok, kFirstBody, 1},
        {"GET", "/api/time?x=1", not_found, kNotFoundBody, 0},
        {"GET", "/?", not_found, kNotFoundBody, 0},
        {"GET", "/API/TIME", not_found, kNotFoundBody, 0},
        {"GET", "/api/%74ime", not_found, kNotFoundBody, 0},
        {"GET", "//", not_found, kNotFoundBody, 0},
        {"GET", "http://h/api/time", not_found, kNotFoundBody, 0},
        {"GET", "/index.html", not_found, kNotFoundBody, 0},
        {"get", "/api/time", not_implemented, kNotImplementedBody, 0},
        {"POST", "/api/time", not_implemented, kNotImplementedBody, 0},
        // HEAD has no body.
        {"HEAD", "/api/time", not_implemented, "", 0},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.method));
        CAPTURE(c.target);
        const Handled h = handle(c.method, c.target);
        CHECK(h.answer.head == c.head);
        CHECK(h.answer.body == c.body);
        CHECK(h.record_reads == c.record_reads);
        // Successful time requests do log; their lines have a test of their own.
        if (h.answer.status != 200)
            CHECK(h.log.empty());
    }
}

TEST_CASE("time request logs two lines") {
    const Handled h = handle("GET", "/api/time");
    REQUIRE(h.log.size() == 2);
    // An empty field leaves nothing after its equals sign.
    CHECK(h.log[0] == "获取到的时间数据: quarter=00:00, attack=24, status=, interval=");
    CHECK(h.log[1] == "生成的JSON响应: " + kFirstBody);
}

TEST_CASE("failing source gives 500") {
    const Handled h = handle("GET", "/");
    const Handled failed = handle("GET", "/", true);
    CHECK(failed.answer.status == 500);
    CHECK(failed.answer.head == "HTTP/1.0 500 Internal Server Error\r\n" + kHeadStart +
                                    "Content-type: application/json\r\n\r\n");
    CHECK(failed.answer.body == "{\"error\": \"读取失败 \\\"x\\\"\"}");
    // The log keeps the quotes as thrown while the body escapes them. It is the only line, because
    // the exception comes before the data could be logged.
    CHECK(failed.log == std::vector<std::string>{"处理请求时出错: 读取失败 \"x\""});
    CHECK(failed.answer.head.find("Access-Control-Allow-Origin") == std::string::npos);
    CHECK(h.answer.head.find("Access-Control-Allow-Origin") != std::string::npos);
}

// Further paths answer GET of exactly their target; the rules of the time targets hold.
TEST_CASE("routes follow the same rules") {
    struct Case {
        const char* name;
        const char* method;
        std::string target;
        int status;
        std::string body;
    };
    const std::vector<Case> cases{
        {"its target", "GET", "/extra", 200, "extra body"},
        {"with a query", "GET", "/extra?x", 404, kNotFoundBody},
        {"with a slash", "GET", "/extra/", 404, kNotFoundBody},
        {"HEAD", "HEAD", "/extra", 501, ""},
        {"a failing route", "GET", "/broken", 500, R"({"error": "坏了"})"},
        {"time target untouched", "GET", "/api/time", 200, kFirstBody},
    };
    // One handler serves all rows, so the time target in the last row is also checked after a
    // route has thrown.
    RequestHandler handler([] { return kFirstRecord; }, [](std::string_view) {},
                           {{"/extra",
                             [](WallClock::time_point) {
                                 return HttpAnswer{200, "head", "extra body"};
                             }},
                            {"/broken", [](WallClock::time_point) -> HttpAnswer {
                                 // The lambda has to name its return type, since a body that only
                                 // throws would be deduced as void.
                                 throw std::runtime_error("坏了");
                             }}});
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        const HttpAnswer answer = handler.answer({c.method, c.target, "HTTP/1.1"}, kNow);
        CHECK(answer.status == c.status);
        CHECK(answer.body == c.body);
    }
}

TEST_CASE("rejection answers") {
    struct Case {
        int status;
        std::string expected;
    };
    // These are the two codes a rejected HttpRequestHead can report.
    const std::vector<Case> cases{
        {400, "HTTP/1.0 400 Bad Request\r\n" + kHeadStart +
                  "Content-type: application/json\r\n\r\n{\"error\": \"Bad Request\"}"},
        {431, "HTTP/1.0 431 Request Header Fields Too Large\r\n" + kHeadStart +
                  "Content-type: application/json\r\n\r\n"
                  "{\"error\": \"Request Header Fields Too Large\"}"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.status);
        const HttpAnswer answer = error_answer(c.status, kNow);
        // The head ends with its blank line, so head and body joined directly form the full
        // answer.
        CHECK(answer.head + answer.body == c.expected);
    }
}
