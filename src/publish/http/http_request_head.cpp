#include "publish/http/http_request_head.h"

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
    }
    line_.clear();
}

void HttpRequestHead::reject(int code) {
    status_ = Status::rejected;
    rejection_code_ = code;
    line_.clear();
    line_.shrink_to_fit();
}
