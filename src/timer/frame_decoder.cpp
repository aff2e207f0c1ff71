#include "timer/frame_decoder.h"
#include "text/operator_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "timer/device_type.h"

namespace {

constexpr std::size_t kFieldCount = 6;
// Longer fallback values would overflow the clock arithmetic; a console byte never comes close.
constexpr std::size_t kMaxSignificantHexDigits = 12;

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return c - 'a' + 10;
}

// Quotes like a list literal: single quotes unless the item holds one and no double quote.
std::string quote_item(const std::string& item) {
    const bool use_double =
        item.find('\'') != std::string::npos && item.find('"') == std::string::npos;
    const char quote = use_double ? '"' : '\'';
    std::string out(1, quote);
    for (char c : item) {
        if (c == '\\' || c == quote)
            out += '\\';
        out += c;
    }
    out += quote;
    return out;
}

// Parses one group as a hexadecimal number. Console groups are two plain digits; typed fallback
// groups may also carry a sign and an 0x prefix.
std::variant<std::int64_t, std::string> parse_hex(const std::string& group) {
    std::string_view digits = group;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_hex_digit)) {
        return korvane_text("FrameDecoder", "不是十六进制数: ") + quote_item(group);
    }
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove_prefix(1);
    if (digits.size() > kMaxSignificantHexDigits) {
        return korvane_text("FrameDecoder", "十六进制数过大: ") + quote_item(group);
    }
    std::int64_t value = 0;
    for (char c : digits)
        value = value * 16 + hex_value(c);
    return negative ? -value : value;
}

std::string pad2(std::int64_t value) {
    std::string text = std::to_string(value);
    if (text.size() < 2)
        text.insert(0, 2 - text.size(), '0');
    return text;
}

std::string broadcast_quarter_time(std::int64_t minutes, std::int64_t seconds, char r1) {
    const std::int64_t total = minutes * 60 + seconds;
    if (total >= 60)
        return pad2(minutes) + ":" + pad2(seconds);
    if (total > 0)
        return pad2(seconds) + "." + r1;
    return std::string("00.") + r1;
}

std::string broadcast_attack_time(const TimerReading& r, char r0) {
    // The console holds the shot clock off during these states; graphics must show nothing.
    if (r.status_code == "16" || r.status_code == "17" || r.interval_code == "1")
        return {};
    // Above five seconds the graphic shows the whole second the clock is counting down into.
    if (r.attack_time > 5)
        return pad2(std::min<std::int64_t>(r.attack_time + 1, 24));
    if (r.attack_time > 0)
        return pad2(r.attack_time) + "." + r0;
    return std::string("00.") + r0;
}

}  // namespace

std::vector<std::string> split_frame_groups(std::string_view frame_text) {
    std::vector<std::string> groups;
    std::size_t i = 0;
    while (i + 1 < frame_text.size()) {
        if (is_hex_digit(frame_text[i]) && is_hex_digit(frame_text[i + 1])) {
            groups.emplace_back(frame_text.substr(i, 2));
            i += 2;
        } else {
            ++i;
        }
    }
    if (!groups.empty())
        return groups;
    std::size_t start = 0;
    while (start <= frame_text.size()) {
        std::size_t end = frame_text.find(' ', start);
        if (end == std::string_view::npos)
            end = frame_text.size();
        if (end > start)
            groups.emplace_back(frame_text.substr(start, end - start));
        start = end + 1;
    }
    return groups;
}

std::string format_group_list(const std::vector<std::string>& groups) {
    std::string out = "[";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += quote_item(groups[i]);
    }
    out += "]";
    return out;
}

DecodeResult decode_groups(const std::vector<std::string>& groups, std::string_view device) {
    if (groups.size() < kFieldCount) {
        return fill_text(
            korvane_text("FrameDecoder", "数据格式不正确，至少需要6组数据，当前只有{1}组"),
            {std::to_string(groups.size())});
    }
    std::int64_t values[kFieldCount];
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        auto parsed = parse_hex(groups[i]);
        if (auto* error = std::get_if<std::string>(&parsed))
            return *error;
        values[i] = std::get<std::int64_t>(parsed);
    }

    TimerReading r;
    r.status_code = std::to_string(values[0]);
    r.interval_code = std::to_string(values[1]);
    if (minutes_come_first(device)) {
        r.minutes = values[2];
        r.seconds = values[3];
    } else {
        r.minutes = values[3];
        r.seconds = values[2];
    }
    r.running_time = values[4];
    r.attack_time = values[5];

    // Byte 4 read as a decimal number: its first digit is the shot-clock tenth, its second the
    // game-clock tenth.
    r.padded_running_time = pad2(r.running_time);
    const char r0 = r.padded_running_time[0];
    const char r1 = r.padded_running_time[1];
    r.formatted_time = pad2(r.minutes) + ":" + pad2(r.seconds) + "." + r1;
    r.formatted_attack_time = pad2(r.attack_time) + "." + r0;
    r.output_quarter_time = broadcast_quarter_time(r.minutes, r.seconds, r1);
    r.output_attack_time = broadcast_attack_time(r, r0);
    return r;
}
