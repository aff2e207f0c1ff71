#pragma once

#include <optional>
#include <string>

// The broker password, read when connecting so that a changed file needs no restart: from the
// settings' password file when one is named, else from KORVANE_MQTT_PASSWORD. Never from the
// settings file itself.
struct MqttPassword {
    std::optional<std::string> password;
    // A line for the log: the file is readable by other users, or cannot be read.
    std::optional<std::string> warning;
};

MqttPassword read_mqtt_password(const std::string& password_file);
