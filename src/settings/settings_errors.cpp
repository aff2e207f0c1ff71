#include "settings/settings_errors.h"

#include <algorithm>

#include "settings/delay_setting.h"
#include "settings/web_bind_settings.h"
#include "text/operator_text.h"

namespace {

struct ChoiceMember {
    std::string_view member;
    const char* unknown;  // what the error calls a value outside the choices
    std::vector<std::string> choices;
};

// One line per member with fixed choices; the five come first, as the file has them. The
// languages are those there are translations for.
const ChoiceMember kChoiceMembers[] = {
    {"device",
     KORVANE_TEXT_NOOP("SettingsErrors", "未知的设备类型"),
     {"带网口设备", "不带网口设备"}},
    {"format",
     KORVANE_TEXT_NOOP("SettingsErrors", "未知的输出格式"),
     {"XML", "CSV", "TXT", "JSON"}},
    {"log_detail", KORVANE_TEXT_NOOP("SettingsErrors", "未知的日志详细程度"), {"full", "operator"}},
    {"stale_output",
     KORVANE_TEXT_NOOP("SettingsErrors", "未知的无数据时输出方式"),
     {"hold", "blank"}},
    {"language", KORVANE_TEXT_NOOP("SettingsErrors", "未知的语言"), text_languages()},
};

const ChoiceMember* choice_member(std::string_view member) {
    for (const ChoiceMember& c : kChoiceMembers) {
        if (c.member == member)
            return &c;
    }
    return nullptr;
}

// The member's value as the file's text shows it, the way the controls show the five.
std::optional<std::string> member_text(const LoadedSettings& loaded, std::string_view member) {
    if (member == "device")
        return loaded.device;
    if (member == "format")
        return loaded.format;
    const auto it = loaded.extras.find(std::string(member));
    if (it == loaded.extras.end())
        return std::nullopt;
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

std::optional<std::string> settings_value_error(std::string_view member, std::string_view value) {
    if (member == "web_bind")
        return web_bind_error(value);
    const ChoiceMember* c = choice_member(member);
    if (!c || std::find(c->choices.begin(), c->choices.end(), value) != c->choices.end())
        return std::nullopt;
    return korvane_text("SettingsErrors", c->unknown) + ": " + std::string(value);
}

std::vector<SettingsError> settings_errors(const LoadedSettings& loaded) {
    std::vector<SettingsError> errors;
    for (const ChoiceMember& c : kChoiceMembers) {
        const std::optional<std::string> text = member_text(loaded, c.member);
        if (!text)
            continue;
        if (std::optional<std::string> error = settings_value_error(c.member, *text))
            errors.push_back({std::string(c.member), std::move(*error)});
    }
    if (const std::optional<std::string> bind = member_text(loaded, "web_bind")) {
        if (std::optional<std::string> error = web_bind_error(*bind))
            errors.push_back({"web_bind", std::move(*error)});
    }
    // The delay for all: a delay past the limit would hold more than memory is kept for.
    auto delay = delay_member(loaded.extras);
    if (auto* error = std::get_if<std::string>(&delay))
        errors.push_back({loaded.extras.contains("delay_ms") ? "delay_ms" : "delay", *error});
    // A backup port is a port's name or a tcp:// address: text, never a number read as a port.
    if (const auto backup = loaded.extras.find("backup_port");
        backup != loaded.extras.end() && !backup->is_string())
        errors.push_back(
            {"backup_port", korvane_text("SettingsErrors", "备用串口应为文本: ") + backup->dump()});
    return errors;
}
