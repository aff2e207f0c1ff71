#include "publish/push/line_template.h"
#include "text/operator_text.h"

#include <charconv>

namespace {

constexpr std::size_t kWidestField = 256;

// Characters, not bytes: a UTF-8 continuation byte starts no character.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

}  // namespace

LineTemplateParse parse_line_template(std::string_view text) {
    LineTemplateParse parsed;
    LineTemplate::Part part;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                part.literal += '}';
                i += 2;
                continue;
            }
            parsed.error = fill_text(korvane_text("LineTemplate", "第{1}个字符的 } 没有对应的 {"),
                                     {std::to_string(i + 1)});
            return parsed;
        }
        if (c != '{') {
            part.literal += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '{') {
            part.literal += '{';
            i += 2;
            continue;
        }
        const std::size_t close = text.find('}', i);
        if (close == std::string_view::npos) {
            parsed.error = fill_text(korvane_text("LineTemplate", "第{1}个字符的 { 没有结束的 }"),
                                     {std::to_string(i + 1)});
            return parsed;
        }
        std::string_view inside = text.substr(i + 1, close - i - 1);
        std::size_t width = 0;
        if (const std::size_t colon = inside.find(':'); colon != std::string_view::npos) {
            const std::string_view digits = inside.substr(colon + 1);
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), width);
            if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
                width < 1 || width > kWidestField) {
                parsed.error =
                    fill_text(korvane_text("LineTemplate", "{{1}} 的宽度必须是1到{2}的整数"),
                              {std::string(inside), std::to_string(kWidestField)});
                return parsed;
            }
            inside = inside.substr(0, colon);
        }
        if (!is_push_value_source(inside)) {
            parsed.error = korvane_text("LineTemplate", "未知的字段 ") + std::string(inside);
            return parsed;
        }
        part.source = std::string(inside);
        part.width = width;
        parsed.line.parts.push_back(std::move(part));
        part = {};
        i = close + 1;
    }
    if (!part.literal.empty())
        parsed.line.parts.push_back(std::move(part));
    return parsed;
}

std::string render_line(const LineTemplate& line, const PushValues& values) {
    std::string out;
    for (const LineTemplate::Part& part : line.parts) {
        out += part.literal;
        if (part.source.empty())
            continue;
        const std::string& value = values.value(part.source);
        const std::size_t length = character_count(value);
        if (length < part.width)
            out.append(part.width - length, ' ');
        out += value;
    }
    return out;
}
