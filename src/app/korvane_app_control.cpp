// Changes asked through the web service's control paths: the controls follow, as if the
// operator had made them, so the close saves what the file already holds.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>

#include "app/korvane_app.h"
#include "settings/run_settings.h"
#include "settings/serial_health_settings.h"
#include "settings/settings_member_check.h"

void KorvaneApp::enable_web_control() {
    engine_.enable_web_control(
        settings_extras_, start_.settings_path,
        {.apply_setting =
             [this](const std::string& member, const nlohmann::ordered_json& value) {
                 apply_web_setting(member, value);
             },
         .reconnect_serial = [this] { connect_serial(); }});
}

void KorvaneApp::apply_web_setting(const std::string& member, const nlohmann::ordered_json& value) {
    if (closing_)
        return;
    const QString text =
        QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
    auto choose = [&text](QComboBox* list) {
        if (list->findText(text) < 0)
            list->addItem(text);
        list->setCurrentText(text);
    };
    // The shared device type, format and folder follow their controls' change signals.
    if (member == "port") {
        select_saved_port(text.toStdString());
    } else if (member == "device") {
        choose(window_.device_combobox);
    } else if (member == "format") {
        choose(window_.format_combobox);
    } else if (member == "path") {
        window_.path_entry->setText(text);
    } else if (member == "web_port") {
        // The running service keeps its port until the operator starts it again.
        window_.web_port_entry->setText(text);
        earlier_web_port_ = value;
    } else {
        if (settings_member_default(member) == value)
            settings_extras_.erase(member);
        else
            settings_extras_[member] = value;
        if (member == "mqtt")
            engine_.configure_mqtt(settings_extras_);
        else if (member == "push")
            engine_.configure_push(settings_extras_);
        else if (member == "stale_output")
            engine_.configure_stale_output(settings_extras_);
        // As for the web port: from the operator's next start of the service.
        else if (member == "web_bind")
            engine_.configure_web_bind(settings_extras_);
        else if (member == "auto_reconnect" || member == "silence_alarm_s")
            engine_.set_serial_health(serial_health_settings(settings_extras_));
        else if (member == "log_detail" && !start_.quiet)
            engine_.set_log_detail(run_settings(settings_extras_).log_detail);
        else if (member == "auto_start")
            auto_start_action_->setChecked(run_settings(settings_extras_).auto_start);
    }
}
