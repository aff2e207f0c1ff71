#include "settings/delay_setting.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "text/operator_text.h"

namespace {

std::string range_error(std::int64_t ms) {
    return fill_text(korvane_text("DelaySetting", "延时超出范围: {1} ms (0 到 {2} ms)"),
                     {std::to_string(ms), std::to_string(kMaxDelayMs)});
}

std::string format_error(const std::string& text) {
    return fill_text(korvane_text("DelaySetting", "延时格式无效: \"{1}\" (例: 1.5s, 72f@25)"),
                     {text});
}

// A plain decimal: digits with at most one point, no sign, no exponent.
std::optional<double> decimal(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.')
        return std::nullopt;
    int points = 0;
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (c < '0' || c > '9')
            return std::nullopt;
    }
    if (points > 1 || text.size() > 12)
        return std::nullopt;
    double value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> whole(std::string_view text) {
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::int64_t frames_ms(std::int64_t frames, double rate) {
    return std::llround(static_cast<double>(frames) * 1000.0 / rate);
}

// The seconds as written back: the fewest decimals that say the milliseconds.
std::string seconds_text(std::int64_t ms) {
    std::string text = std::to_string(ms / 1000);
    if (const std::int64_t rest = ms % 1000; rest != 0) {
        std::string decimals = std::to_string(1000 + rest).substr(1);
        while (decimals.back() == '0')
            decimals.pop_back();
        text += "." + decimals;
    }
    return text + "s";
}

}  // namespace

std::string DelaySetting::text() const {
    switch (form) {
        case Form::milliseconds:
            return std::to_string(ms) + " ms";
        case Form::seconds:
            return seconds_text(ms);
        case Form::frames:
            return std::to_string(frames) + "f@" + frame_rate;
    }
    return {};
}

DelaySetting DelaySetting::nudged(int by) const {
    DelaySetting next = *this;
    if (form == Form::frames) {
        const double rate = decimal(frame_rate).value_or(25.0);
        next.frames = std::max<std::int64_t>(0, frames + by);
        while (next.frames > 0 && frames_ms(next.frames, rate) > kMaxDelayMs)
            --next.frames;
        next.ms = frames_ms(next.frames, rate);
        return next;
    }
    const std::int64_t frame_ms = 1000 / std::stoi(kNudgeFrameRate);
    next.ms = std::clamp<std::int64_t>(ms + by * frame_ms, 0, kMaxDelayMs);
    return next;
}

std::variant<DelaySetting, std::string> delay_from_ms(std::int64_t ms) {
    if (ms < 0 || ms > kMaxDelayMs)
        return range_error(ms);
    DelaySetting delay;
    delay.ms = ms;
    return delay;
}

std::variant<DelaySetting, std::string> parse_delay_text(const std::string& text) {
    const std::string_view t = text;
    DelaySetting delay;
    if (const std::size_t at = t.find("f@"); at != t.npos) {
        const std::optional<std::int64_t> frames = whole(t.substr(0, at));
        const std::optional<double> rate = decimal(t.substr(at + 2));
        if (!frames || !rate || *rate < 1.0 || *rate > 300.0)
            return format_error(text);
        delay.form = DelaySetting::Form::frames;
        delay.frames = *frames;
        delay.frame_rate = std::string(t.substr(at + 2));
        delay.ms = frames_ms(*frames, *rate);
    } else if (t.ends_with("s")) {
        const std::optional<double> seconds = decimal(t.substr(0, t.size() - 1));
        if (!seconds)
            return format_error(text);
        delay.form = DelaySetting::Form::seconds;
        delay.ms = std::llround(*seconds * 1000.0);
    } else {
        return format_error(text);
    }
    if (delay.ms > kMaxDelayMs)
        return fill_text(korvane_text("DelaySetting", "延时超出范围: {1} (最长 {2}s)"),
                         {text, std::to_string(kMaxDelayMs / 1000)});
    return delay;
}

std::variant<std::optional<DelaySetting>, std::string> parse_delay_entry(const std::string& text) {
    std::string_view t = text;
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    if (t.empty())
        return std::optional<DelaySetting>();
    std::string_view number = t;
    if (number.ends_with("ms")) {
        number.remove_suffix(2);
        while (!number.empty() && number.back() == ' ')
            number.remove_suffix(1);
    }
    std::variant<DelaySetting, std::string> read =
        whole(number) ? delay_from_ms(*whole(number)) : parse_delay_text(std::string(t));
    if (auto* error = std::get_if<std::string>(&read))
        return std::move(*error);
    return std::optional<DelaySetting>(std::get<DelaySetting>(read));
}

std::variant<std::optional<DelaySetting>, std::string> delay_member(
    const nlohmann::ordered_json& object) {
    const auto ms = object.find("delay_ms");
    const auto text = object.find("delay");
    if (ms != object.end() && text != object.end())
        return korvane_text("DelaySetting", "delay_ms 与 delay 只能设置其一");
    if (ms != object.end()) {
        if (!ms->is_number_integer())
            return korvane_text("DelaySetting", "成员 delay_ms 必须是整数 (毫秒)");
        std::variant<DelaySetting, std::string> read = delay_from_ms(ms->get<std::int64_t>());
        if (auto* error = std::get_if<std::string>(&read))
            return std::move(*error);
        return std::optional<DelaySetting>(std::get<DelaySetting>(read));
    }
    if (text != object.end()) {
        if (!text->is_string())
            return korvane_text("DelaySetting", "成员 delay 必须是文字 (例: 1.5s, 72f@25)");
        std::variant<DelaySetting, std::string> read = parse_delay_text(text->get<std::string>());
        if (auto* error = std::get_if<std::string>(&read))
            return std::move(*error);
        return std::optional<DelaySetting>(std::get<DelaySetting>(read));
    }
    return std::optional<DelaySetting>();
}

void set_delay_member(nlohmann::ordered_json& object, const std::optional<DelaySetting>& delay) {
    object.erase("delay_ms");
    object.erase("delay");
    if (!delay)
        return;
    if (delay->form == DelaySetting::Form::milliseconds)
        object["delay_ms"] = delay->ms;
    else
        object["delay"] = delay->text();
}
