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
//
// A broker drops a publish outside the user's rights without a word (MQTT 3.1.1 has no way to
// say so), so an accepted connection proves nothing about the clock reaching anyone. The test
// therefore subscribes to "{prefix}/test", publishes a message of its own there and waits for
// it to come back (at most kEchoWait); only then does it report success. Without the echo (no
// right to write there, or none to read it back) it says that the write is not confirmed.
inline constexpr std::chrono::milliseconds kMqttProbeEchoWait{2000};

MqttProbeResult probe_mqtt_broker(const MqttSettings& settings, const std::string& host_name,
                                  std::chrono::milliseconds timeout);
