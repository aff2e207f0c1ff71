#include <doctest/doctest.h>

#include <random>
#include <string>
#include <vector>

#include "publish/http/http_request_head.h"

using Status = HttpRequestHead::Status;

namespace {

// A literal with its NUL bytes, without the terminating one.
template <size_t N>
std::string literal(const char (&text)[N]) {
    return std::string(text, N - 1);
}

struct Case {
    const char* name;
    std::string input;
    Status status;
    std::string method;
    std::string target;
    int code;
};

std::vector<Case> outcome_cases() {
    const std::string big_header = "X-Pad: " + std::string(8200, 'a') + "\r\n";
    const std::string line = "GET / HTTP/1.1\r\n";
    return {
        {"simple", "GET /api/time HTTP/1.0\r\n\r\n", Status::complete, "GET", "/api/time", 0},
        {"headers ignored", "GET / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n",
         Status::complete, "GET", "/", 0},
        {"bare LF", "GET / HTTP/1.1\nHost: x\n\n", Status::complete, "GET", "/", 0},
        {"leading empty line", "\r\nGET / HTTP/1.0\r\n\r\n", Status::complete, "GET", "/", 0},
        {"body after head ignored", "POST /x HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc",
         Status::complete, "POST", "/x", 0},
        {"query kept", "GET /api/time?a=1 HTTP/1.1\r\n\r\n", Status::complete, "GET",
         "/api/time?a=1", 0},
        {"non-ASCII target kept", "GET /时间 HTTP/1.1\r\n\r\n", Status::complete, "GET", "/时间",
         0},
        {"head unfinished", "GET / HTTP/1.1\r\nHost: x\r\n", Status::need_more, "", "", 0},
        {"request line unfinished", "GET / HT", Status::need_more, "", "", 0},
        {"no version (HTTP/0.9)", "GET /\r\n", Status::rejected, "", "", 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", Status::rejected, "", "", 400},
        {"lower-case version", "GET / http/1.1\r\n\r\n", Status::rejected, "", "", 400},
        {"two blanks", "GET  / HTTP/1.1\r\n\r\n", Status::rejected, "", "", 400},
        {"blank in target", "GET /a b HTTP/1.1\r\n\r\n", Status::rejected, "", "", 400},
        {"NUL in target", literal("GET /a\0b HTTP/1.1\r\n\r\n"), Status::rejected, "", "", 400},
        {"NUL in method", literal("G\0T / HTTP/1.1\r\n\r\n"), Status::rejected, "", "", 400},
        {"tab separator", "GET\t/ HTTP/1.1\r\n\r\n", Status::rejected, "", "", 400},
        {"empty method", " / HTTP/1.1\r\n\r\n", Status::rejected, "", "", 400},
        {"garbage", literal("\x16\x03\x01\x02\x00\x01\xfc\x03\x03\n"), Status::rejected, "", "",
         400},
        {"header over 8 KiB", "GET / HTTP/1.1\r\n" + big_header + "\r\n", Status::rejected, "", "",
         431},
        {"endless request line", std::string(9000, 'A'), Status::rejected, "", "", 431},
        {"endless empty lines", std::string(9000, '\n'), Status::rejected, "", "", 431},
        {"exactly 8 KiB", line + "X: " + std::string(8192 - line.size() - 7, 'b') + "\r\n\r\n",
         Status::complete, "GET", "/", 0},
        {"one byte over", line + "X: " + std::string(8192 - line.size() - 6, 'b') + "\r\n\r\n",
         Status::rejected, "", "", 431},
    };
}

}  // namespace

// Each input is fed whole, byte by byte, and in random chunks: the outcome must not depend on
// how the bytes arrive.
TEST_CASE("outcome") {
    for (const Case& c : outcome_cases()) {
        INFO(std::string(c.name));
        std::mt19937 random(7);
        for (int way = 0; way < 3; ++way) {
            CAPTURE(way);
            HttpRequestHead head;
            if (way == 0) {
                head.feed(c.input);
            } else {
                for (std::size_t at = 0; at < c.input.size();) {
                    const std::size_t n =
                        way == 1 ? 1 : std::uniform_int_distribution<std::size_t>(1, 40)(random);
                    head.feed(std::string_view(c.input).substr(at, n));
                    at += n;
                }
            }
            CHECK(head.status() == c.status);
            if (c.status == Status::complete) {
                CHECK(head.request_line().method == c.method);
                CHECK(head.request_line().target == c.target);
            }
            if (c.status == Status::rejected)
                CHECK(head.rejection_code() == c.code);
        }
    }
}

TEST_CASE("version kept") {
    HttpRequestHead head;
    head.feed("GET / HTTP/1.1\r\n\r\n");
    CHECK(head.request_line().version == "HTTP/1.1");
}

// Nothing more is taken once the outcome is known.
TEST_CASE("outcome is final") {
    HttpRequestHead head;
    CHECK(head.feed("BAD\r\n") == Status::rejected);
    CHECK(head.feed("GET / HTTP/1.0\r\n\r\n") == Status::rejected);
    HttpRequestHead done;
    CHECK(done.feed("GET /a HTTP/1.0\r\n\r\nGET /b HTTP/1.0\r\n\r\n") == Status::complete);
    CHECK(done.request_line().target == "/a");
}

// Random bytes never crash, never leave the parser undecided past the size limit.
TEST_CASE("random bytes are safe") {
    std::mt19937 random(42);
    for (int round = 0; round < 300; ++round) {
        HttpRequestHead head;
        std::string bytes(std::uniform_int_distribution<int>(0, 9000)(random), '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() & 0xFF);
        if (round % 3 == 0)
            bytes.insert(0, "GET / HTTP/1.1\r\n");
        head.feed(bytes);
        if (bytes.size() > HttpRequestHead::kMaxHeadBytes)
            CHECK(head.status() != Status::need_more);
        if (head.status() == Status::rejected)
            CHECK((head.rejection_code() == 400 || head.rejection_code() == 431));
    }
}

// The two headers the control paths read: names in any case, blanks around the value dropped; a
// length that is no number reads as none, so a poll with a stray header is answered as before.
TEST_CASE("credentials and the body's length are kept") {
    struct HeaderCase {
        const char* name;
        std::string headers;
        std::string authorization;
        std::size_t length;
    };
    const std::vector<HeaderCase> cases = {
        {"none", "Host: x\r\n", "", 0},
        {"both", "Authorization: Bearer abc\r\nContent-Length: 5\r\n", "Bearer abc", 5},
        {"any case, blanks", "authorization:   Bearer  a b \r\ncontent-LENGTH:\t12 \r\n",
         "Bearer  a b", 12},
        {"bare LF", "Authorization: Bearer x\nContent-Length: 3\n", "Bearer x", 3},
        {"length not a number", "Content-Length: 12abc\r\n", "", 0},
        {"negative length", "Content-Length: -1\r\n", "", 0},
        {"empty length", "Content-Length:\r\n", "", 0},
        {"huge length", "Content-Length: 99999999999999999999999\r\n", "", 0},
        {"no colon", "Authorization Bearer x\r\n", "", 0},
        {"last one counts", "Authorization: a\r\nAuthorization: b\r\n", "b", 0},
    };
    for (const HeaderCase& c : cases) {
        CAPTURE(c.name);
        HttpRequestHead head;
        const std::string input = "PUT /api/settings/format HTTP/1.1\r\n" + c.headers + "\r\n";
        REQUIRE(head.feed(input) == Status::complete);
        CHECK(head.authorization() == c.authorization);
        CHECK(head.content_length() == c.length);
        CHECK(head.head_bytes() == input.size());
    }
}
