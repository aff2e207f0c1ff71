#pragma once

#include <string>
#include <vector>

// The hostile requests of the bad-input suites, in one table for both: the running program's
// suite (Qt, the whole window) and the service's own suite (plain, also run under Wine).

namespace bad_http {

// What the service answers.
enum class Answer { bad_request, not_found, too_large, poll };

struct Request {
    const char* name;
    std::string bytes;
    Answer answer;
};

// A literal with its NUL bytes, without the terminating one.
template <std::size_t N>
std::string literal(const char (&text)[N]) {
    return std::string(text, N - 1);
}

inline std::vector<Request> requests() {
    std::string headers = "GET /api/time HTTP/1.1\r\n";
    for (int i = 0; i < 10000; ++i)
        headers += "X-" + std::to_string(i) + ": v\r\n";
    return {
        {"NUL in the target", literal("GET /api\0/time HTTP/1.1\r\n\r\n"), Answer::bad_request},
        {"NUL in the method", literal("G\0T /api/time HTTP/1.1\r\n\r\n"), Answer::bad_request},
        {"NUL in the version", literal("GET /api/time HTTP/1.\0\r\n\r\n"), Answer::bad_request},
        {"nothing but NUL bytes, then a line end", std::string(64, '\0') + "\r\n",
         Answer::bad_request},
        // Request headers are read and ignored, whatever bytes they hold.
        {"NUL in an ignored header", literal("GET /api/time HTTP/1.1\r\nX-Pad: \0\0\r\n\r\n"),
         Answer::poll},
        {"no version", "GET /api/time\r\n\r\n", Answer::bad_request},
        {"no version and no target", "GET\r\n\r\n", Answer::bad_request},
        {"a version from the future", "GET /api/time HTTP/2.0\r\n\r\n", Answer::bad_request},
        {"raw UTF-8 target", "GET /api/时间 HTTP/1.1\r\n\r\n", Answer::not_found},
        {"percent-encoded UTF-8 target", "GET /api/%E6%97%B6%E9%97%B4 HTTP/1.1\r\n\r\n",
         Answer::not_found},
        {"percent-encoded time target, not decoded", "GET /api%2Ftime HTTP/1.1\r\n\r\n",
         Answer::not_found},
        {"invalid UTF-8 target", "GET /\xff\xfe\xc3 HTTP/1.1\r\n\r\n", Answer::not_found},
        {"10,000 headers", headers + "\r\n", Answer::too_large},
        {"1 MiB request line", "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n\r\n",
         Answer::too_large},
    };
}

// The answer's bytes up to its body, the Date value masked as "*"; a poll's answer is the
// service's own and not in here.
inline std::string expected(Answer answer) {
    const std::string json_head =
        "Server: Korvane/2.0.4\r\nDate: *\r\nContent-type: application/json\r\n\r\n";
    switch (answer) {
        case Answer::bad_request:
            return "HTTP/1.0 400 Bad Request\r\n" + json_head + R"({"error": "Bad Request"})";
        case Answer::not_found:
            return "HTTP/1.0 404 Not Found\r\n" + json_head + R"({"error": "Not Found"})";
        case Answer::too_large:
            return "HTTP/1.0 431 Request Header Fields Too Large\r\n" + json_head +
                   R"({"error": "Request Header Fields Too Large"})";
        case Answer::poll:
            break;
    }
    return {};
}

// What clients send before they reset the connection (a zero linger time, then close): before
// their head is complete, and right after it, while the service answers.
struct ResetCase {
    const char* name;
    std::string sent;
};

inline std::vector<ResetCase> resets() {
    return {
        {"mid-request", "GET /api/time HTTP/1.1\r\nHost:"},
        {"mid-request line", "GET /api/ti"},
        {"after a complete request", "GET /api/time HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"after a request body", "POST /api/time HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd"},
    };
}

// Clients this many at a time reset or leave.
constexpr int kClients = 20;

}  // namespace bad_http
