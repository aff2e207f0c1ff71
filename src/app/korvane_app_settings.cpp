// The settings file: read once at start-up, written once when the window closes.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <exception>

#include "app/korvane_app.h"
#include "settings/run_settings.h"
#include "settings/serial_health_settings.h"
#include "settings/settings_errors.h"
#include "settings/settings_file.h"

namespace {

constexpr const char* kLoadFailed = "加载配置时出错: ";

// A read-only list shows a restored value that is not among its choices by taking it in as one.
void show_in_list(QComboBox* list, const std::string& value) {
    const QString text = QString::fromStdString(value);
    if (list->isEditable()) {
        list->setEditText(text);
        return;
    }
    if (list->findText(text) < 0)
        list->addItem(text);
    list->setCurrentText(text);
}

}  // namespace

void KorvaneApp::load_config() {
    try {
        const std::optional<LoadedSettings> file = read_settings_file(start_.settings_path);
        if (!file)
            return;
        const LoadedSettings& loaded = *file;
        // A value outside its member's choices is reported and the member keeps its default,
        // which the close then saves in its place.
        const std::vector<SettingsError> errors = settings_errors(loaded);
        for (const SettingsError& error : errors)
            display_debug(kLoadFailed + error.message);
        auto usable = [&](const char* member) {
            return std::none_of(errors.begin(), errors.end(),
                                [&](const SettingsError& e) { return e.member == member; });
        };
        // The shared device type, format and folder follow their controls' change signals.
        if (loaded.port)
            show_in_list(window_.port_combobox, *loaded.port);
        if (loaded.device && usable("device"))
            show_in_list(window_.device_combobox, *loaded.device);
        if (loaded.format && usable("format"))
            show_in_list(window_.format_combobox, *loaded.format);
        if (loaded.path)
            window_.path_entry->setText(QString::fromStdString(*loaded.path));
        if (loaded.web_port)
            window_.web_port_entry->setText(QString::fromStdString(*loaded.web_port));
        settings_extras_ = loaded.extras;
        for (const SettingsError& error : errors)
            settings_extras_.erase(error.member);
        engine_.set_serial_health(serial_health_settings(settings_extras_));
        const RunSettings run = run_settings(settings_extras_);
        if (!start_.quiet)
            engine_.set_log_detail(run.log_detail);
        auto_start_action_->setChecked(run.auto_start);
        earlier_web_port_ = loaded.web_port_value;
        engine_.configure_mqtt(settings_extras_);
        engine_.configure_push(settings_extras_);
        engine_.configure_stale_output(settings_extras_);
        if (errors.empty())
            display_debug("配置加载成功");
    } catch (const std::exception& e) {
        display_debug(kLoadFailed + std::string(e.what()));
    }
}

void KorvaneApp::save_config() {
    try {
        SettingsValues values;
        values.port = window_.port_combobox->currentText().toStdString();
        values.device = window_.device_combobox->currentText().toStdString();
        values.format = window_.format_combobox->currentText().toStdString();
        values.path = window_.path_entry->text().toStdString();
        values.extras = settings_extras_;
        bool web_port_kept = false;
        try {
            values.web_port = parse_decimal_integer(window_.web_port_entry->text().toStdString());
        } catch (const std::exception& e) {
            // A typo in the port box must not cost the operator every other setting.
            display_debug(std::string("保存配置时出错: ") + e.what());
            values.keep_earlier_web_port = true;
            values.earlier_web_port = earlier_web_port_;
            web_port_kept = true;
        }
        write_settings_file(start_.settings_path, values);
        display_debug(web_port_kept ? "已保存其他设置" : "配置保存成功");
    } catch (const std::exception& e) {
        display_debug(std::string("保存配置时出错: ") + e.what());
    }
}
