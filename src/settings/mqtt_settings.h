#pragma once

#include <optional>
#include <string>

#include "settings/delay_setting.h"
#include "settings/settings_document.h"

// The "mqtt" member of the settings file: publishing the clock to a broker. The password is
// never part of it: it comes from password_file or KORVANE_MQTT_PASSWORD when connecting.
struct MqttSettings {
    bool enabled = true;
    std::string url;
    std::string prefix;     // empty: korvane/{host name}
    std::string client_id;  // empty: korvane-{host name}
    std::string user;
    std::string password_file;
    int qos = 0;  // 0 or 1, for the time and health messages
    bool retain = true;
    std::string ca_file;  // empty with mqtts: the system's trust store
    // Its own delay ("delay_ms" or "delay"); none: the one for all.
    std::optional<DelaySetting> delay;

    bool operator==(const MqttSettings&) const = default;
};

struct MqttSettingsRead {
    // Nothing when the member is absent (no broker configured) or unusable.
    std::optional<MqttSettings> settings;
    // Why the member cannot be used; empty when it can, or is absent.
    std::string error;
    // A "password" member, which is ignored.
    bool password_ignored = false;
};

MqttSettingsRead mqtt_settings(const SettingsExtras& extras);

// What makes the settings unusable (the URL, the QoS, the prefix), or nothing.
std::optional<std::string> mqtt_settings_error(const MqttSettings& settings);

// Writes the member, or removes it when `settings` has no URL: a configuration without a broker
// saves exactly the bytes it did before. Beyond "enabled" and "url" a member is written only
// while it differs from its default.
void set_mqtt_settings(SettingsExtras& extras, const MqttSettings& settings);
