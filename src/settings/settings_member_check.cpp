#include "settings/settings_member_check.h"
#include "text/operator_text.h"

#include "settings/mqtt_settings.h"
#include "settings/push_settings.h"
#include "settings/settings_errors.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kTokenMember = "control_token_file";

enum class Kind { text, integer, boolean, object_member };

struct KnownMember {
    std::string_view name;
    Kind kind;
};

// The five first, then the members after them that a run reads.
constexpr KnownMember kKnownMembers[] = {
    {"port", Kind::text},
    {"device", Kind::text},
    {"format", Kind::text},
    {"path", Kind::text},
    {"web_port", Kind::integer},
    {"auto_start", Kind::boolean},
    {"log_detail", Kind::text},
    {"stale_output", Kind::text},
    {"auto_reconnect", Kind::boolean},
    {"silence_alarm_s", Kind::integer},
    {"web_bind", Kind::text},
    {"mqtt", Kind::object_member},
    {"push", Kind::object_member},
};

const KnownMember* known_member(std::string_view name) {
    for (const KnownMember& m : kKnownMembers) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}

// `wanted` is marked for translation where it is given.
std::string type_error(std::string_view member, const char* wanted) {
    return fill_text(korvane_text("SettingsMemberCheck", "设置项 {1} 必须是{2}"),
                     {std::string(member), korvane_text("SettingsMemberCheck", wanted)});
}

std::optional<std::string> structured_error(std::string_view member, const Json& value) {
    SettingsExtras extras = SettingsExtras::object();
    extras[std::string(member)] = value;
    if (member == "mqtt") {
        // The dialog's own check: a broker it would not save is not saved from here either.
        const MqttSettingsRead read = mqtt_settings(extras);
        if (!read.error.empty())
            return read.error;
        if (read.settings) {
            if (std::optional<std::string> error = mqtt_settings_error(*read.settings))
                return error;
        }
        return std::nullopt;
    }
    const PushSettingsRead read = push_settings(extras);
    if (!read.problems.empty())
        return "设置无效: " + read.problems.front().name + ": " + read.problems.front().reason;
    return std::nullopt;
}

Json hide_secrets(const Json& value) {
    if (value.is_array()) {
        Json shown = Json::array();
        for (const Json& item : value)
            shown.push_back(hide_secrets(item));
        return shown;
    }
    if (!value.is_object())
        return value;
    Json shown = Json::object();
    for (const auto& [name, member] : value.items()) {
        if (name == "password")
            shown[name] = Json{{"set", !member.is_null()}};
        else
            shown[name] = hide_secrets(member);
    }
    return shown;
}

}  // namespace

std::optional<Json> settings_member_default(std::string_view member) {
    if (member == "auto_start")
        return Json(false);
    if (member == "log_detail")
        return Json("full");
    if (member == "stale_output")
        return Json("hold");
    if (member == "auto_reconnect")
        return Json(true);
    if (member == "silence_alarm_s")
        return Json(3);
    if (member == "push")
        return Json::array();
    return std::nullopt;
}

bool settings_member_locked(std::string_view member) {
    return member == kTokenMember;
}

std::optional<std::string> settings_member_error(std::string_view member, const Json& value) {
    if (settings_member_locked(member))
        return korvane_text("SettingsMemberCheck", "控制令牌文件只能在配置文件中修改");
    const KnownMember* known = known_member(member);
    if (!known)
        return korvane_text("SettingsMemberCheck", "未知的设置项: ") + std::string(member);
    switch (known->kind) {
        case Kind::text:
            if (!value.is_string())
                return type_error(member, KORVANE_TEXT_NOOP("SettingsMemberCheck", "文字"));
            return settings_value_error(member, value.get<std::string>());
        case Kind::boolean:
            if (!value.is_boolean())
                return type_error(member,
                                  KORVANE_TEXT_NOOP("SettingsMemberCheck", " true 或 false"));
            return std::nullopt;
        case Kind::integer:
            if (!value.is_number_integer())
                return type_error(member, KORVANE_TEXT_NOOP("SettingsMemberCheck", "整数"));
            // The range the web service's start checks; 0 would let the system pick a port.
            if (member == "web_port" &&
                (value.get<long long>() < 1 || value.get<long long>() > 65535))
                return "端口必须在 1 到 65535 之间: " + value.dump();
            return std::nullopt;
        case Kind::object_member:
            return structured_error(member, value);
    }
    return std::nullopt;
}

Json settings_without_secrets(const Json& document) {
    Json shown = hide_secrets(document);
    if (const auto it = shown.find(std::string(kTokenMember)); it != shown.end())
        *it = Json{{"set", true}};
    return shown;
}
