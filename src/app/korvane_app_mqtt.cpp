// Publishing to an MQTT broker, set up from the right-click menu.
#include "app/korvane_app.h"
#include "app/mqtt_settings_dialog.h"
#include "engine/mqtt_link.h"
#include "text/operator_text.h"

void KorvaneApp::open_mqtt_settings() {
    try {
        const MqttSettingsRead current = mqtt_settings(settings_extras_);
        auto* dialog = new MqttSettingsDialog(current.settings.value_or(MqttSettings{}),
                                              local_host_name(), root_);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::accepted, this, [this, dialog] {
            const MqttSettings settings = dialog->settings();
            set_mqtt_settings(settings_extras_, settings);
            engine_.set_mqtt(settings);
            display_debug(settings.url.empty() || !settings.enabled
                              ? korvane_text("KorvaneApp", "MQTT发布已关闭")
                              : korvane_text("KorvaneApp", "MQTT设置已更新: ") + settings.url);
        });
        dialog->open();
    } catch (const std::exception& e) {
        display_debug(korvane_text("KorvaneApp", "打开MQTT设置时出错: ") + e.what());
    }
}
