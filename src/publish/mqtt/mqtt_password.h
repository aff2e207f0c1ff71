#pragma once

#include <string>

#include "publish/secret_file.h"

// The broker password: from the settings' password file, else KORVANE_MQTT_PASSWORD.
using MqttPassword = SecretRead;

inline MqttPassword read_mqtt_password(const std::string& password_file) {
    return read_secret(password_file, "KORVANE_MQTT_PASSWORD", "MQTT");
}
