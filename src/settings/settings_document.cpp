#include "settings/settings_document.h"
#include "text/operator_text.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "shared/line_break.h"
#include "shared/trim.h"

namespace {

constexpr const char* kFiveMembers[] = {"port", "device", "format", "path", "web_port"};

bool is_one_of_the_five(const std::string& name) {
    for (const char* member : kFiveMembers) {
        if (name == member)
            return true;
    }
    return false;
}

// Settings nest a few levels (a target's fields in the list of targets). A file nested far deeper
// is no settings file, and copying or printing it recurses once per level, deep enough to
// overflow the stack: it is refused before it is parsed.
constexpr int kMaxNestingDepth = 64;

bool nested_too_deep(std::string_view bytes) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNestingDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::string control_text(const nlohmann::ordered_json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

std::string render_settings(const SettingsValues& values) {
    nlohmann::ordered_json document;
    document["port"] = values.port;
    document["device"] = values.device;
    document["format"] = values.format;
    document["path"] = values.path;
    if (!values.keep_earlier_web_port)
        document["web_port"] = values.web_port;
    else if (values.earlier_web_port)
        document["web_port"] = *values.earlier_web_port;
    for (const auto& [name, value] : values.extras.items()) {
        if (!is_one_of_the_five(name))
            document[name] = value;
    }
    try {
        return with_native_line_breaks(document.dump(2));
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(korvane_text("SettingsDocument", "设置中含有无效的文字编码: ") +
                                 e.what());
    }
}

LoadedSettings parse_settings(std::string_view bytes) {
    // The file is plain UTF-8; a byte-order mark is refused like any other stray character.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        throw std::runtime_error(korvane_text(
            "SettingsDocument", "文件以 UTF-8 字节顺序标记 (BOM) 开头，不是有效的 JSON"));
    }
    if (nested_too_deep(bytes)) {
        throw std::runtime_error(
            fill_text(korvane_text("SettingsDocument", "嵌套超过 {1} 层，不是有效的设置文件"),
                      {std::to_string(kMaxNestingDepth)}));
    }
    nlohmann::ordered_json document;
    try {
        document = nlohmann::ordered_json::parse(bytes);
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error(korvane_text("SettingsDocument", "不是有效的 JSON: ") + e.what());
    }
    if (!document.is_object())
        throw std::runtime_error(korvane_text("SettingsDocument", "内容不是 JSON 对象"));
    LoadedSettings loaded;
    auto take = [&](const char* name, std::optional<std::string>& target) {
        if (auto it = document.find(name); it != document.end())
            target = control_text(*it);
    };
    take("port", loaded.port);
    take("device", loaded.device);
    take("format", loaded.format);
    take("path", loaded.path);
    take("web_port", loaded.web_port);
    if (auto it = document.find("web_port"); it != document.end())
        loaded.web_port_value = *it;
    for (const auto& [name, value] : document.items()) {
        if (!is_one_of_the_five(name))
            loaded.extras[name] = value;
    }
    return loaded;
}

std::int64_t parse_decimal_integer(std::string_view text) {
    const std::string_view digits = trim_whitespace(text);
    // One optional sign, then ASCII digits only.
    std::string_view number = digits;
    const bool signed_text = !number.empty() && (number[0] == '+' || number[0] == '-');
    const std::string_view unsigned_part = number.substr(signed_text ? 1 : 0);
    const bool well_formed = !unsigned_part.empty() && unsigned_part.find_first_not_of(
                                                           "0123456789") == std::string_view::npos;
    if (!well_formed)
        throw std::runtime_error(korvane_text("SettingsDocument", "不是十进制整数: '") +
                                 std::string(digits) + "'");
    if (number[0] == '+')
        number.remove_prefix(1);
    std::int64_t value = 0;
    const auto error = std::from_chars(number.data(), number.data() + number.size(), value).ec;
    if (error == std::errc::result_out_of_range) {
        throw std::runtime_error(korvane_text("SettingsDocument", "整数超出范围: '") +
                                 std::string(digits) + "'");
    }
    return value;
}
