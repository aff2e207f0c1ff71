#pragma once

#include <optional>
#include <string>
#include <string_view>

// The topics one Korvane publishes under its prefix.
struct MqttTopics {
    std::string time;    // the /api/time body of every reading
    std::string status;  // "online" / "offline" (also the will)
    std::string health;  // the /api/status object, periodically
    std::string clock;   // the /api/clock object after every reading and liveness change
    std::string events;  // one game event per message, not retained
};

MqttTopics mqtt_topics(std::string_view prefix);

// "korvane/{host}" and "korvane-{host}": one court per machine needs no configuration. Characters
// that would change a topic's meaning (/ + #) become '_'.
std::string default_mqtt_prefix(std::string_view host_name);
std::string default_mqtt_client_id(std::string_view host_name);

// What is wrong with a prefix a publisher cannot use (wildcards, empty levels at either end), or
// nothing.
std::optional<std::string> mqtt_prefix_error(std::string_view prefix);
