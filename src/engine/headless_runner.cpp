#include "engine/headless_runner.h"
#include "text/operator_text.h"

#include <QCoreApplication>

#include "engine/engine.h"
#include "settings/run_settings.h"
#include "settings/serial_health_settings.h"
#include "settings/settings_member_check.h"
#include "timer/serial_port_text.h"

namespace {

// While the port stays unavailable, a reminder every this many retries (a minute at 2 s), not a
// pair of lines every 2 s.
constexpr int kRetriesPerReminder = 30;

}  // namespace

HeadlessSettings headless_settings_from(const LoadedSettings& loaded) {
    HeadlessSettings settings;
    if (loaded.port)
        settings.port = *loaded.port;
    if (loaded.device)
        settings.device = *loaded.device;
    if (loaded.format)
        settings.format = *loaded.format;
    if (loaded.path)
        settings.folder = *loaded.path;
    if (loaded.web_port)
        settings.web_port = *loaded.web_port;
    settings.extras = loaded.extras;
    return settings;
}

HeadlessRunner::HeadlessRunner(Engine& engine, HeadlessSettings settings)
    : engine_(engine), settings_(std::move(settings)) {
    retry_timer_.setSingleShot(true);
    retry_timer_.setInterval(kRetryPeriod);
    connect(&retry_timer_, &QTimer::timeout, this, [this] { try_connect(); });
    connect(&engine_, &Engine::serial_read_failed, this, [this](const QString& error) {
        // The engine opens the port again by itself unless that is switched off; a service must
        // never stay dead, so then the port is released and opened again from here.
        if (engine_.auto_reconnect())
            return;
        engine_.disconnect_serial();
        failed_attempts_ = 0;
        schedule_retry(error.toStdString());
    });
    connect(&engine_, &Engine::web_start_refused, this, [this] { end(1); });
    connect(&engine_, &Engine::web_start_abandoned, this, [this] { end(1); });
    connect(&engine_, &Engine::web_service_failed, this, [this] {
        engine_.log(korvane_text("HeadlessRunner", "Web服务异常结束，程序退出"));
        end(1);
    });
}

void HeadlessRunner::start() {
    engine_.set_serial_health(serial_health_settings(settings_.extras));
    engine_.configure_stale_output(settings_.extras);
    engine_.configure_delay(settings_.extras);
    engine_.enable_delay_control(settings_.extras);
    engine_.set_device_type(settings_.device);
    engine_.set_output_format(settings_.format);
    engine_.set_output_folder(settings_.folder);
    port_name_ = serial_port_name(settings_.port);
    engine_.set_backup_port(
        serial_port_name(extra_setting<std::string>(settings_.extras, "backup_port", "")));
    // Before the port opens, so the recording has the first chunk. One that cannot be made is
    // logged; the bridge runs all the same.
    if (settings_.capture_path)
        engine_.start_capture(*settings_.capture_path, port_name_);
    if (!port_name_.empty())
        try_connect();
    engine_.enable_web_control(
        settings_.extras, settings_.settings_path,
        {.apply_setting =
             [this](const std::string& member, const nlohmann::ordered_json& value) {
                 apply_setting(member, value);
             },
         .reconnect_serial = [this] { reconnect_serial(); }});
    engine_.configure_web_bind(settings_.extras);
    engine_.start_web_service(settings_.web_port);
    engine_.configure_mqtt(settings_.extras);
    engine_.configure_push(settings_.extras);
}

void HeadlessRunner::try_connect() {
    if (ended_)
        return;
    // The first attempt after a start or a loss is logged in full; retries are quiet.
    const bool quiet = failed_attempts_ > 0;
    const std::optional<std::string> error = engine_.connect_serial(port_name_, quiet);
    if (!error) {
        failed_attempts_ = 0;
        return;
    }
    schedule_retry(*error);
}

void HeadlessRunner::apply_setting(const std::string& member, const nlohmann::ordered_json& value) {
    if (ended_)
        return;
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    if (member == "port") {
        settings_.port = text;
        port_name_ = serial_port_name(text);
        reconnect_serial();
    } else if (member == "device") {
        settings_.device = text;
        engine_.set_device_type(text);
    } else if (member == "format") {
        settings_.format = text;
        engine_.set_output_format(text);
    } else if (member == "path") {
        settings_.folder = text;
        engine_.set_output_folder(text);
    } else if (member == "web_port") {
        // The service moves to the new port; one it cannot take ends the run as at the start.
        settings_.web_port = text;
        engine_.start_web_service(text);
    } else {
        if (settings_member_default(member) == value)
            settings_.extras.erase(member);
        else
            settings_.extras[member] = value;
        if (member == "mqtt")
            engine_.configure_mqtt(settings_.extras);
        else if (member == "push")
            engine_.configure_push(settings_.extras);
        else if (member == "stale_output")
            engine_.configure_stale_output(settings_.extras);
        else if (member == "auto_reconnect" || member == "silence_alarm_s")
            engine_.set_serial_health(serial_health_settings(settings_.extras));
        else if (member == "web_bind") {
            // As for a new web port: the service moves to the new address at once.
            engine_.configure_web_bind(settings_.extras);
            engine_.start_web_service(settings_.web_port);
        } else if (member == "log_detail")
            engine_.set_log_detail(run_settings(settings_.extras).log_detail);
    }
}

void HeadlessRunner::reconnect_serial() {
    if (ended_)
        return;
    retry_timer_.stop();
    engine_.disconnect_serial();
    failed_attempts_ = 0;
    if (!port_name_.empty())
        try_connect();
}

void HeadlessRunner::schedule_retry(const std::string& error) {
    if (failed_attempts_ > 0 && failed_attempts_ % kRetriesPerReminder == 0)
        engine_.log(korvane_text("HeadlessRunner", "串口仍无法打开，继续重试: ") + port_name_ +
                    ": " + error);
    ++failed_attempts_;
    engine_.note_serial_opening(port_name_);
    retry_timer_.start();
}

void HeadlessRunner::stop() {
    end(0);
}

void HeadlessRunner::end(int exit_code) {
    if (ended_)
        return;
    ended_ = true;
    retry_timer_.stop();
    engine_.shutdown();
    QCoreApplication::exit(exit_code);
}
