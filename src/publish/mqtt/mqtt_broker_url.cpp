#include "publish/mqtt/mqtt_broker_url.h"
#include "text/operator_text.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::uint16_t kPlainPort = 1883;
constexpr std::uint16_t kTlsPort = 8883;

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char wanted, char given) {
               return std::tolower(static_cast<unsigned char>(given)) == wanted;
           });
}

}  // namespace

MqttBrokerUrlResult parse_mqtt_broker_url(std::string_view text) {
    MqttBrokerUrl url;
    if (starts_with_nocase(text, "mqtts://")) {
        url.tls = true;
        text.remove_prefix(8);
    } else if (starts_with_nocase(text, "mqtt://")) {
        text.remove_prefix(7);
    } else {
        return korvane_text("MqttBrokerUrl", "MQTT地址必须以 mqtt:// 或 mqtts:// 开头");
    }
    url.port = url.tls ? kTlsPort : kPlainPort;
    // A trailing slash is what a copied address often has; a path means something else.
    if (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    if (text.find('/') != std::string_view::npos)
        return korvane_text("MqttBrokerUrl", "MQTT地址不能带路径");
    // Credentials in the address would end up in the settings file in the clear.
    if (text.find('@') != std::string_view::npos)
        return korvane_text("MqttBrokerUrl",
                            "MQTT地址里不能写用户名或密码，请用 user 和 password_file");

    std::string_view port_text;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return korvane_text("MqttBrokerUrl", "MQTT地址的IPv6地址缺少 ]");
        url.host = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return korvane_text("MqttBrokerUrl", "MQTT地址的 ] 后只能跟 :端口");
            port_text = rest.substr(1);
            if (port_text.empty())
                return korvane_text("MqttBrokerUrl", "MQTT地址的端口为空");
        }
    } else {
        const auto colon = text.find(':');
        url.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) {
            port_text = text.substr(colon + 1);
            if (port_text.empty())
                return korvane_text("MqttBrokerUrl", "MQTT地址的端口为空");
        }
    }
    if (url.host.empty())
        return korvane_text("MqttBrokerUrl", "MQTT地址缺少主机名");
    if (std::any_of(url.host.begin(), url.host.end(),
                    [](unsigned char c) { return std::isspace(c) || c < 0x20; }))
        return korvane_text("MqttBrokerUrl", "MQTT地址的主机名含有空白");

    if (!port_text.empty()) {
        if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(),
                                                 [](char c) { return c >= '0' && c <= '9'; }))
            return korvane_text("MqttBrokerUrl", "MQTT地址的端口无效: ") + std::string(port_text);
        const int port = std::stoi(std::string(port_text));
        if (port < 1 || port > 65535)
            return korvane_text("MqttBrokerUrl", "MQTT地址的端口超出范围: ") +
                   std::string(port_text);
        url.port = static_cast<std::uint16_t>(port);
    }
    return url;
}
