#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// Where the broker is: mqtt://host[:port] (plain, 1883) or mqtts://host[:port] (TLS, 8883).
// An IPv6 address goes in brackets: mqtt://[::1]:1883.
struct MqttBrokerUrl {
    bool tls = false;
    std::string host;
    std::uint16_t port = 0;
};

// The address, or a description of what is wrong with it (for the log and the dialog).
using MqttBrokerUrlResult = std::variant<MqttBrokerUrl, std::string>;

MqttBrokerUrlResult parse_mqtt_broker_url(std::string_view text);
