// Any bytes as what a client sends: fed to the request-head parser whole, one byte at a time and
// in pieces of changing size (as the service's reads deliver them), which must all come to the
// same outcome. Whatever is parsed is then answered by the request handler with a reading made
// of the client's own bytes, and every answer must be well-formed HTTP with a JSON body.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "publish/http/http_answer.h"
#include "publish/http/http_request_handler.h"
#include "publish/http/http_request_head.h"

namespace {

using Status = HttpRequestHead::Status;

// The service reads at most this much at a time.
constexpr std::size_t kReadBytes = 4096;
// Tue, 15 Dec 2026 05:50:57 GMT
constexpr std::int64_t kFixedSeconds = 1797313857;

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// Piece sizes drawn from the input's own hash: mostly small, now and then a whole read.
HttpRequestHead feed_in_pieces(std::string_view input) {
    HttpRequestHead head;
    std::uint64_t state = fnv1a(input) | 1;
    while (!input.empty()) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const std::size_t limit = state % 8 == 0 ? kReadBytes : 16;
        const std::size_t n = std::min<std::size_t>(input.size(), 1 + (state >> 8) % limit);
        head.feed(input.substr(0, n));
        input.remove_prefix(n);
    }
    return head;
}

bool same_outcome(const HttpRequestHead& a, const HttpRequestHead& b) {
    if (a.status() != b.status() || a.head_bytes() != b.head_bytes())
        return false;
    if (a.status() == Status::rejected)
        return a.rejection_code() == b.rejection_code();
    if (a.status() == Status::complete) {
        const HttpRequestLine& x = a.request_line();
        const HttpRequestLine& y = b.request_line();
        return x.method == y.method && x.target == y.target && x.version == y.version;
    }
    return true;
}

bool is_valid_utf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

void check_parsed(std::string_view input, const HttpRequestHead& head) {
    FUZZ_CHECK(head.head_bytes() <= input.size());
    FUZZ_CHECK(head.head_bytes() <= HttpRequestHead::kMaxHeadBytes);
    switch (head.status()) {
        case Status::need_more:
            FUZZ_CHECK(head.head_bytes() == input.size());
            break;
        case Status::rejected:
            FUZZ_CHECK(head.rejection_code() == HttpRequestHead::kBadRequest ||
                       head.rejection_code() == HttpRequestHead::kHeadTooLarge);
            if (head.rejection_code() == HttpRequestHead::kHeadTooLarge)
                FUZZ_CHECK(head.head_bytes() == HttpRequestHead::kMaxHeadBytes);
            else
                FUZZ_CHECK(input[head.head_bytes() - 1] == '\n');
            break;
        case Status::complete: {
            FUZZ_CHECK(input[head.head_bytes() - 1] == '\n');
            const HttpRequestLine& line = head.request_line();
            const std::string text = line.method + " " + line.target + " " + line.version;
            FUZZ_CHECK(input.substr(0, head.head_bytes()).find(text) != std::string_view::npos);
            HttpRequestLine again;
            FUZZ_CHECK(parse_request_line(text, again));
            FUZZ_CHECK(again.method == line.method && again.target == line.target &&
                       again.version == line.version);
            for (unsigned char c : line.target)
                FUZZ_CHECK(c > 0x20 && c != 0x7F);
            FUZZ_CHECK(line.version.size() == 8 && line.version.rfind("HTTP/1.", 0) == 0);
            break;
        }
    }
}

// Status line, Server, Date, the answer's own headers, the empty line; CR LF throughout; and a
// body that any JSON reader takes.
nlohmann::json check_answer(const HttpAnswer& answer) {
    const std::string status_line = "HTTP/1.0 " + std::to_string(answer.status) + " " +
                                    std::string(http_reason(answer.status)) + "\r\n";
    FUZZ_CHECK(answer.head.rfind(status_line, 0) == 0);
    FUZZ_CHECK(answer.head.size() >= 4 &&
               answer.head.compare(answer.head.size() - 4, 4, "\r\n\r\n") == 0);
    FUZZ_CHECK(answer.head.find("\r\n\r\n") == answer.head.size() - 4);
    for (std::size_t at = answer.head.find('\n'); at != std::string::npos;
         at = answer.head.find('\n', at + 1)) {
        FUZZ_CHECK(at > 0 && answer.head[at - 1] == '\r');
    }
    const std::size_t date = answer.head.find("\r\nDate: ");
    FUZZ_CHECK(date != std::string::npos);
    const std::size_t date_end = answer.head.find("\r\n", date + 2);
    FUZZ_CHECK(date_end - (date + 8) == 29);
    FUZZ_CHECK(answer.head.compare(date_end - 4, 4, " GMT") == 0);
    if (answer.body.empty())
        return {};
    FUZZ_CHECK(nlohmann::json::accept(answer.body));
    return nlohmann::json::parse(answer.body);
}

void check_answers(std::string_view input, const HttpRequestHead& head, WallClock::time_point now) {
    if (head.status() == Status::rejected) {
        const HttpAnswer answer = error_answer(head.rejection_code(), now);
        FUZZ_CHECK(answer.status == head.rejection_code());
        FUZZ_CHECK(check_answer(answer)["error"] == std::string(http_reason(answer.status)));
    }
    if (head.status() != Status::complete)
        return;

    // A reading whose texts are the client's bytes: the answer must stay valid JSON whatever
    // they hold, invalid UTF-8 included.
    const HttpRequestLine& line = head.request_line();
    const OutputRecord record{line.version, line.target, line.method, "33", "0"};
    std::vector<std::string> log;
    const RequestHandler handler([&] { return record; },
                                 [&](std::string_view text) { log.emplace_back(text); });
    const HttpAnswer answer = handler.answer(line, now);
    const nlohmann::json body = check_answer(answer);
    const bool time_target = RequestHandler::is_time_target(line.target);
    if (line.method == "GET") {
        FUZZ_CHECK(answer.status == (time_target ? 200 : 404));
    } else {
        FUZZ_CHECK(answer.status == 501);
        FUZZ_CHECK(answer.body.empty() == (line.method == "HEAD"));
    }
    if (answer.status == 200) {
        FUZZ_CHECK(answer.head.find("\r\nAccess-Control-Allow-Origin: *\r\n") != std::string::npos);
        FUZZ_CHECK(body["data"].size() == 1);
        if (is_valid_utf8(record.quarter_time))
            FUZZ_CHECK(body["data"][0]["quarter_time"] == record.quarter_time);
        FUZZ_CHECK(log.size() == 2 && log[1] == "生成的JSON响应: " + answer.body);
    } else {
        FUZZ_CHECK(answer.head.find("Access-Control-Allow-Origin") == std::string::npos);
        FUZZ_CHECK(log.empty());
    }

    // A failure description from the system may hold any bytes; the 500 body stays JSON.
    const std::string description(input.substr(0, std::min<std::size_t>(input.size(), 256)));
    const HttpAnswer failed = error_answer(500, description, now);
    const nlohmann::json error = check_answer(failed);
    if (is_valid_utf8(description))
        FUZZ_CHECK(error["error"] == description);
}

// The answer's date from the input's first eight bytes, so every representable moment is tried.
WallClock::time_point answer_time(std::string_view input) {
    if (input.size() < sizeof(std::int64_t))
        return WallClock::time_point(std::chrono::seconds(kFixedSeconds));
    std::int64_t ticks = 0;
    std::memcpy(&ticks, input.data(), sizeof ticks);
    return WallClock::time_point(WallClock::duration(ticks));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    HttpRequestHead whole;
    whole.feed(input);
    check_parsed(input, whole);

    HttpRequestHead bytewise;
    for (char c : input) {
        if (bytewise.feed(std::string_view(&c, 1)) != Status::need_more)
            break;
    }
    FUZZ_CHECK(same_outcome(whole, bytewise));
    FUZZ_CHECK(same_outcome(whole, feed_in_pieces(input)));

    // Nothing fed after the outcome changes it.
    if (whole.status() != Status::need_more) {
        HttpRequestHead more = whole;
        more.feed("GET / HTTP/1.0\r\n\r\n");
        FUZZ_CHECK(same_outcome(whole, more));
    }

    check_answers(input, whole, answer_time(input));
    return 0;
}
