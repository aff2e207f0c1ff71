/*
 * Builds and takes down the chain that carries readings to the broker: the publish point feeds a
 * delayed publisher, whose delay line feeds the MQTT publisher. New settings go through apply(),
 * which stops the old chain first, so two never run side by side. A set publisher_ marks a running
 * chain, which makes stop() harmless to repeat.
 */
#include "engine/mqtt_link.h"
#include "text/operator_text.h"

#include <QString>
#include <QSysInfo>

#include "engine/publish_point.h"
#include "engine/way_out_delays.h"
#include "publish/delay_line.h"
#include "publish/mqtt/mqtt_publisher.h"

MqttLink::MqttLink(PublishPoint& publish_point, WayOutDelays& delays, LogSink log,
                   HealthSource health)
    : publish_point_(publish_point),
      delays_(delays),
      log_(std::move(log)),
      health_(std::move(health)) {}

MqttLink::~MqttLink() {
    stop();
}

void MqttLink::configure(const SettingsExtras& extras) {
    const MqttSettingsRead read = mqtt_settings(extras);
    // Only a warning: the other settings are still applied.
    if (read.password_ignored)
        log_(korvane_text("MqttLink",
                          "MQTT设置中的 password 不会被使用: 请用 password_file 或环境变量 "
                          "KORVANE_MQTT_PASSWORD"));
    if (!read.error.empty())
        log_(korvane_text("MqttLink", "MQTT设置无效: ") + read.error);
    apply(read.settings);
}

void MqttLink::apply(const std::optional<MqttSettings>& settings) {
    stop();
    // Checked after stop(), so missing, disabled or invalid settings also end a publisher that was
    // running.
    if (!settings || !settings->enabled || mqtt_settings_error(*settings))
        return;
    publisher_ = std::make_shared<MqttPublisher>(
        MqttPublisher::Options{*settings, local_host_name()}, log_, health_);
    delayed_ =
        std::make_shared<DelayedPublisher>(std::vector<std::shared_ptr<Publisher>>{publisher_});
    // The delay is attached before the publish point knows the publisher, so the first reading
    // already meets it.
    delays_.attach(WayOutDelays::kMqtt, delayed_->line(), settings->delay);
    publish_point_.add(delayed_);
}

void MqttLink::stop() {
    if (!publisher_)
        return;
    // Removed first: the publish point then calls it no more while it stops; its delay line
    // ends before the publisher, which it hands readings to.
    publish_point_.remove(delayed_.get());
    delays_.detach(WayOutDelays::kMqtt);
    delayed_.reset();
    publisher_->stop();
    publisher_.reset();
}

std::string local_host_name() {
    return QSysInfo::machineHostName().toStdString();
}
