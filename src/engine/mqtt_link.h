#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "settings/mqtt_settings.h"

class DelayedPublisher;
class MqttPublisher;
class PublishPoint;
class WayOutDelays;

// The broker as one more way out of the publish point: starts, replaces and stops the MQTT
// publisher from the "mqtt" settings member. On the control thread.
class MqttLink {
public:
    using LogSink = std::function<void(std::string_view)>;
    using HealthSource = std::function<std::string()>;

    // The publisher's delay line is registered in `delays` as "mqtt" while it runs.
    MqttLink(PublishPoint& publish_point, WayOutDelays& delays, LogSink log, HealthSource health);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Reads the "mqtt" member and publishes as it says; an unusable member is logged and
    // nothing is published.
    void configure(const SettingsExtras& extras);
    // Publishes with these settings from now on (a running publisher is stopped first); none,
    // or disabled: stops.
    void apply(const std::optional<MqttSettings>& settings);
    // Publishes "offline" and disconnects, within a second even with the broker unreachable.
    void stop();

private:
    PublishPoint& publish_point_;
    WayOutDelays& delays_;
    LogSink log_;
    HealthSource health_;
    std::shared_ptr<MqttPublisher> publisher_;
    // The publisher behind its delay line, as the publish point sees it.
    std::shared_ptr<DelayedPublisher> delayed_;
};

// This machine's name, for the default topic prefix and client id.
std::string local_host_name();
