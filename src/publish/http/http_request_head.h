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

// A whole request as the control paths read it: the line, the credentials, the body and who
// sent it. `peer` is filled only for requests that carry credentials or a body.
struct HttpRequest {
    HttpRequestLine line;
    std::string authorization;
    std::string body;
    std::string peer;
    // The Host and Origin headers, empty without them: whose page sent it, and to which name.
    std::string host;
    std::string origin;
};

// Reads a request head incrementally: bytes go in as they arrive, in chunks of any size, and the
// parser says whether it needs more, has a complete head, or rejects it. It holds at most
// kMaxHeadBytes, so a client that never ends its head cannot grow it. Of the header lines only
// those the control requests need are kept (Authorization, Content-Length, Host, Origin); the
// others are ignored. Bytes after the head (a body, a second request) are not its business.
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
    // The Authorization header's value (white space around it dropped), empty without one.
    const std::string& authorization() const { return authorization_; }
    const std::string& host() const { return host_; }
    const std::string& origin() const { return origin_; }
    // The body's announced length; 0 without a Content-Length header or with one that is no
    // number.
    std::size_t content_length() const { return content_length_; }

private:
    void end_line();
    void take_header(std::string_view line);
    void reject(int code);

    Status status_ = Status::need_more;
    std::size_t head_bytes_ = 0;
    bool have_request_line_ = false;
    std::string line_;
    HttpRequestLine request_line_;
    std::string authorization_;
    std::string host_;
    std::string origin_;
    std::size_t content_length_ = 0;
    int rejection_code_ = 0;
};

// Splits and checks a request line (without its line end): "METHOD SP target SP HTTP/1.x".
// False for anything else, a line without a protocol version (HTTP/0.9 style) included.
bool parse_request_line(std::string_view line, HttpRequestLine& out);
