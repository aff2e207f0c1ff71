#include "publish/mqtt/mqtt_topics.h"
#include "text/operator_text.h"

#include <algorithm>

namespace {

std::string topic_safe(std::string_view host_name) {
    std::string safe(host_name.empty() ? std::string_view("localhost") : host_name);
    std::replace_if(
        safe.begin(), safe.end(), [](char c) { return c == '/' || c == '+' || c == '#'; }, '_');
    return safe;
}

}  // namespace

MqttTopics mqtt_topics(std::string_view prefix) {
    const std::string base(prefix);
    return {base + "/time", base + "/status", base + "/health", base + "/clock", base + "/events"};
}

std::string default_mqtt_prefix(std::string_view host_name) {
    return "korvane/" + topic_safe(host_name);
}

std::string default_mqtt_client_id(std::string_view host_name) {
    return "korvane-" + topic_safe(host_name);
}

std::optional<std::string> mqtt_prefix_error(std::string_view prefix) {
    if (prefix.empty())
        return korvane_text("MqttTopics", "MQTT主题前缀为空");
    // A publisher's topic may not hold wildcards; the broker would drop every message.
    if (prefix.find_first_of("+#") != std::string_view::npos)
        return korvane_text("MqttTopics", "MQTT主题前缀不能含有 + 或 #: ") + std::string(prefix);
    if (prefix.find('\0') != std::string_view::npos)
        return korvane_text("MqttTopics", "MQTT主题前缀含有空字符");
    if (prefix.front() == '/' || prefix.back() == '/')
        return korvane_text("MqttTopics", "MQTT主题前缀不能以 / 开头或结尾: ") +
               std::string(prefix);
    return std::nullopt;
}
