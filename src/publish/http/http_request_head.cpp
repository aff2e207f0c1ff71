#include "publish/http/http_request_head.h"

#include <charconv>

namespace {

bool is_token_char(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

// Visible ASCII, plus bytes above 0x7F: a raw UTF-8 target is not a time target and gets the
// ordinary 404, while control characters (NUL, CR, DEL) make the line malformed.
bool is_target_char(unsigned char c) {
    return c > 0x20 && c != 0x7F;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trim_blanks(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

bool is_version(std::string_view v) {
    return v.size() == 8 && v.substr(0, 7) == "HTTP/1." && v[7] >= '0' && v[7] <= '9';
}

}  // namespace

bool parse_request_line(std::string_view line, HttpRequestLine& out) {
    const auto first = line.find(' ');
    if (first == std::string_view::npos)
        return false;
    const auto second = line.find(' ', first + 1);
    if (second == std::string_view::npos)
        return false;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (method.empty() || target.empty() || !is_version(version))
        return false;
    for (unsigned char c : method) {
        if (!is_token_char(c))
            return false;
    }
    for (unsigned char c : target) {
        if (!is_target_char(c))
            return false;
    }
    out = {std::string(method), std::string(target), std::string(version)};
    return true;
}

HttpRequestHead::Status HttpRequestHead::feed(std::string_view bytes) {
    for (const char c : bytes) {
        if (status_ != Status::need_more)
            break;
        if (head_bytes_ == kMaxHeadBytes) {
            reject(kHeadTooLarge);
            break;
        }
        ++head_bytes_;
        if (c == '\n') {
            end_line();
        } else {
            line_.push_back(c);
        }
    }
    return status_;
}

// Lines end with CR LF; a bare LF is accepted as well, as most servers do.
void HttpRequestHead::end_line() {
    if (!line_.empty() && line_.back() == '\r')
        line_.pop_back();
    if (!have_request_line_) {
        // Empty lines before the request line are skipped (a client may send a stray CR LF
        // after a previous request).
        if (!line_.empty()) {
            if (!parse_request_line(line_, request_line_)) {
                reject(kBadRequest);
                return;
            }
            have_request_line_ = true;
        }
    } else if (line_.empty()) {
        status_ = Status::complete;
    } else {
        take_header(line_);
    }
    line_.clear();
}

void HttpRequestHead::take_header(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (same_name(name, "authorization")) {
        authorization_ = std::string(value);
    } else if (same_name(name, "host")) {
        host_ = std::string(value);
    } else if (same_name(name, "origin")) {
        origin_ = std::string(value);
    } else if (same_name(name, "content-length")) {
        std::size_t length = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), length);
        // A length that is no number reads as none: the time answers never looked at it.
        if (!value.empty() && error == std::errc() && end == value.data() + value.size())
            content_length_ = length;
    }
}

void HttpRequestHead::reject(int code) {
    status_ = Status::rejected;
    rejection_code_ = code;
    line_.clear();
    line_.shrink_to_fit();
}
