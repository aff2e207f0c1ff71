#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The request line of an HTTP request, exactly as the client sent it.
struct HttpRequestLine {
    std::string method;
    std::string target;
    std::string version;
};

// Reads a request head incrementally: bytes go in as they arrive, in chunks of any size, and the
// parser says whether it needs more, has a complete head, or rejects it. It holds at most
// kMaxHeadBytes, so a client that never ends its head cannot grow it. Header lines are only
// counted, never kept (the service ignores them). Bytes after the head (a body, a second
// request) are ignored.
class HttpRequestHead {
public:
    enum class Status { need_more, complete, rejected };

    // The head, request line and terminating empty line included, may be this long at most.
    static constexpr std::size_t kMaxHeadBytes = 8192;
    static constexpr int kBadRequest = 400;
    static constexpr int kHeadTooLarge = 431;

    Status feed(std::string_view bytes);

    Status status() const { return status_; }
    // Valid once the status is complete.
    const HttpRequestLine& request_line() const { return request_line_; }
    // 400 for a malformed request line, 431 for a head over kMaxHeadBytes; valid once rejected.
    int rejection_code() const { return rejection_code_; }
    // Bytes taken into the head so far; bytes fed beyond them are not part of it.
    std::size_t head_bytes() const { return head_bytes_; }

private:
    void end_line();
    void reject(int code);

    Status status_ = Status::need_more;
    std::size_t head_bytes_ = 0;
    bool have_request_line_ = false;
    std::string line_;
    HttpRequestLine request_line_;
    int rejection_code_ = 0;
};

// Splits and checks a request line (without its line end): "METHOD SP target SP HTTP/1.x".
// False for anything else, a line without a protocol version (HTTP/0.9 style) included.
bool parse_request_line(std::string_view line, HttpRequestLine& out);
