#include "settings/mqtt_settings.h"
#include "text/operator_text.h"

#include <variant>

#include "publish/mqtt/mqtt_broker_url.h"
#include "publish/mqtt/mqtt_topics.h"

namespace {

constexpr const char* kMember = "mqtt";

// A member of the wrong type is an error, not a silent default: a broker that is
// misconfigured must say so in the log, not publish somewhere else.
template <class T>
bool read_member(const nlohmann::ordered_json& object, const char* name, T& value,
                 std::string& error) {
    if (read_typed_member(object, name, value))
        return true;
    error = korvane_text("MqttSettings", "MQTT设置的成员 ") + name +
            korvane_text("MqttSettings", " 类型错误");
    return false;
}

}  // namespace

MqttSettingsRead mqtt_settings(const SettingsExtras& extras) {
    MqttSettingsRead read;
    const auto it = extras.find(kMember);
    if (it == extras.end())
        return read;
    if (!it->is_object()) {
        read.error = korvane_text("MqttSettings", "MQTT设置必须是一个对象");
        return read;
    }
    const nlohmann::ordered_json& object = *it;
    MqttSettings settings;
    if (!object.contains("url")) {
        read.error = korvane_text("MqttSettings", "MQTT设置缺少 url");
        return read;
    }
    if (object.contains("qos") && !object["qos"].is_number_integer()) {
        read.error = korvane_text("MqttSettings", "MQTT设置的成员 qos 类型错误");
        return read;
    }
    if (!read_member(object, "enabled", settings.enabled, read.error) ||
        !read_member(object, "url", settings.url, read.error) ||
        !read_member(object, "prefix", settings.prefix, read.error) ||
        !read_member(object, "client_id", settings.client_id, read.error) ||
        !read_member(object, "user", settings.user, read.error) ||
        !read_member(object, "password_file", settings.password_file, read.error) ||
        !read_member(object, "qos", settings.qos, read.error) ||
        !read_member(object, "retain", settings.retain, read.error) ||
        !read_member(object, "ca_file", settings.ca_file, read.error))
        return read;
    auto delay = delay_member(object);
    if (auto* delay_error = std::get_if<std::string>(&delay)) {
        read.error = *delay_error;
        return read;
    }
    settings.delay = std::get<std::optional<DelaySetting>>(delay);
    read.password_ignored = object.contains("password");
    if (std::optional<std::string> error = mqtt_settings_error(settings)) {
        read.error = *error;
        return read;
    }
    read.settings = settings;
    return read;
}

std::optional<std::string> mqtt_settings_error(const MqttSettings& settings) {
    const MqttBrokerUrlResult url = parse_mqtt_broker_url(settings.url);
    if (const auto* error = std::get_if<std::string>(&url))
        return *error;
    if (settings.qos != 0 && settings.qos != 1)
        return korvane_text("MqttSettings", "MQTT的QoS只能是0或1: ") + std::to_string(settings.qos);
    if (!settings.prefix.empty())
        return mqtt_prefix_error(settings.prefix);
    return std::nullopt;
}

void set_mqtt_settings(SettingsExtras& extras, const MqttSettings& settings) {
    if (settings.url.empty()) {
        extras.erase(kMember);
        return;
    }
    const MqttSettings defaults;
    SettingsExtras member = SettingsExtras::object();
    member["enabled"] = settings.enabled;
    member["url"] = settings.url;
    set_extra_setting(member, "prefix", settings.prefix, defaults.prefix);
    set_extra_setting(member, "client_id", settings.client_id, defaults.client_id);
    set_extra_setting(member, "user", settings.user, defaults.user);
    set_extra_setting(member, "password_file", settings.password_file, defaults.password_file);
    set_extra_setting(member, "qos", settings.qos, defaults.qos);
    set_extra_setting(member, "retain", settings.retain, defaults.retain);
    set_extra_setting(member, "ca_file", settings.ca_file, defaults.ca_file);
    set_delay_member(member, settings.delay);
    extras[kMember] = std::move(member);
}
