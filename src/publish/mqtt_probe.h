#pragma once

#include <chrono>
#include <string>

#include "settings/mqtt_settings.h"

struct MqttProbeResult {
    bool connected = false;
    std::string text;  // for the operator: the address and the outcome
};

// Connects to the broker once with these settings (password as when publishing), waits for its
// answer at most `timeout`, and disconnects again. Blocks: call it off the UI thread.
MqttProbeResult probe_mqtt_broker(const MqttSettings& settings, const std::string& host_name,
                                  std::chrono::milliseconds timeout);
