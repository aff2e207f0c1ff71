// The settings file: read once at start-up, written once when the window closes.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <algorithm>
#include <exception>

#include "app/korvane_app.h"
#include "settings/run_settings.h"
#include "settings/serial_health_settings.h"
#include "settings/settings_errors.h"
#include "settings/settings_file.h"
#include "text/operator_text.h"
#include "timer/serial_port_text.h"

namespace {

std::string load_failed(const std::string& why) {
    return korvane_text("KorvaneApp", "加载配置时出错: ") + why;
}

// The device types' list shows each by its name in the chosen language, and holds the type as
// the file has it; a type not among the choices is taken in as it is.
void show_device_in_list(QComboBox* list, const std::string& value) {
    const QString device = QString::fromStdString(value);
    if (list->findData(device) < 0)
        list->addItem(device, device);
    list->setCurrentIndex(list->findData(device));
}

// A read-only list shows a restored value that is not among its choices by taking it in as one.
void show_in_list(QComboBox* list, const std::string& value) {
    const QString text = QString::fromStdString(value);
    if (list->findText(text) < 0)
        list->addItem(text);
    list->setCurrentText(text);
}

}  // namespace

void KorvaneApp::load_config() {
    std::optional<LoadedSettings> file;
    try {
        file = read_settings_file(start_.settings_path);
    } catch (const std::exception& e) {
        display_debug(load_failed(e.what()));
        tell_settings_unreadable(e.what());
        return;
    }
    if (!file)
        return;
    try {
        const LoadedSettings& loaded = *file;
        // A value outside its member's choices is reported and the member keeps its default,
        // which the close then saves in its place.
        const std::vector<SettingsError> errors = settings_errors(loaded);
        for (const SettingsError& error : errors)
            display_debug(load_failed(error.message));
        auto usable = [&](const char* member) {
            return std::none_of(errors.begin(), errors.end(),
                                [&](const SettingsError& e) { return e.member == member; });
        };
        // The shared device type, format and folder follow their controls' change signals.
        if (loaded.port)
            select_saved_port(*loaded.port);
        if (loaded.device && usable("device"))
            show_device_in_list(window_.device_combobox, *loaded.device);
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
        engine_.set_backup_port(extra_setting<std::string>(settings_extras_, "backup_port", ""));
        const RunSettings run = run_settings(settings_extras_);
        if (!start_.quiet)
            engine_.set_log_detail(run.log_detail);
        auto_start_action_->setChecked(run.auto_start);
        earlier_web_port_ = loaded.web_port_value;
        engine_.configure_mqtt(settings_extras_);
        engine_.configure_push(settings_extras_);
        engine_.configure_stale_output(settings_extras_);
        enable_web_control();
        engine_.configure_web_bind(settings_extras_);
        engine_.configure_delay(settings_extras_);
        engine_.enable_delay_control(settings_extras_);
        if (errors.empty())
            display_debug(korvane_text("KorvaneApp", "配置加载成功"));
    } catch (const std::exception& e) {
        display_debug(load_failed(e.what()));
    }
}

void KorvaneApp::save_config() {
    try {
        SettingsValues values;
        // The device name alone: a description ("COM5 - USB Serial Port") changes with the
        // driver, and an entry without one ("COM5 - ") is no name to open.
        values.port = serial_port_name(window_.port_combobox->currentText().toStdString());
        values.device = window_.device_combobox->currentData().toString().toStdString();
        values.format = window_.format_combobox->currentText().toStdString();
        values.path = window_.path_entry->text().toStdString();
        values.extras = settings_extras_;
        bool web_port_kept = false;
        try {
            values.web_port = parse_decimal_integer(window_.web_port_entry->text().toStdString());
        } catch (const std::exception& e) {
            // A typo in the port box must not cost the operator every other setting.
            display_debug(korvane_text("KorvaneApp", "保存配置时出错: ") + e.what());
            values.keep_earlier_web_port = true;
            values.earlier_web_port = earlier_web_port_;
            web_port_kept = true;
        }
        if (unreadable_settings_) {
            const std::string beside = settings_path_beside(start_.settings_path);
            write_settings_file(beside, values);
            display_debug(
                fill_text(korvane_text("KorvaneApp", "配置已保存到 {1}（{2} 无法读取，保持原样）"),
                          {beside, start_.settings_path}));
            return;
        }
        write_settings_file(start_.settings_path, values);
        display_debug(web_port_kept ? korvane_text("KorvaneApp", "已保存其他设置")
                                    : korvane_text("KorvaneApp", "配置保存成功"));
    } catch (const std::exception& e) {
        display_debug(korvane_text("KorvaneApp", "保存配置时出错: ") + e.what());
    }
}

// A saved name that the scan lists is picked as its entry, so the list shows the description;
// any other text is shown as it was saved.
void KorvaneApp::select_saved_port(const std::string& saved) {
    QComboBox* list = window_.port_combobox;
    const std::string name = serial_port_name(saved);
    for (int i = 0; !name.empty() && i < list->count(); ++i) {
        if (serial_port_name(list->itemText(i).toStdString()) == name) {
            list->setCurrentIndex(i);
            return;
        }
    }
    list->setEditText(QString::fromStdString(saved));
}

// The file the operator wrote by hand is worth more than the defaults the window runs on now:
// it is left as it is, and the operator hears so in a box, not in a log nobody has open.
void KorvaneApp::tell_settings_unreadable(const std::string& error) {
    unreadable_settings_ = error;
    const std::string beside = settings_path_beside(start_.settings_path);
    display_debug(fill_text(
        korvane_text("KorvaneApp", "配置文件 {1} 无法读取，不会被覆盖；关闭时设置保存到 {2}"),
        {start_.settings_path, beside}));
    const QString text = tr("无法读取配置文件 %1:\n%2\n\n本次使用默认设置运行。原文件保持不变，"
                            "关闭时设置保存到 %3。\n修正原文件后重新启动，即可恢复原来的设置。")
                             .arg(QString::fromStdString(start_.settings_path),
                                  QString::fromUtf8(error.c_str()), QString::fromStdString(beside));
    // After the window is shown, and without holding up the start (an automatic connect after a
    // power cut goes on air while the box waits for the operator).
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            if (closing_)
                return;
            auto* box = new QMessageBox(QMessageBox::Warning, tr("配置文件无法读取"), text,
                                        QMessageBox::Ok, root_);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        },
        Qt::QueuedConnection);
}
