// A backup line from the same console, set up from the right-click menu.
#include <QLabel>
#include <QToolTip>

#include "app/backup_port_dialog.h"
#include "app/korvane_app.h"
#include "settings/settings_document.h"
#include "text/operator_text.h"
#include "timer/serial_port_list.h"

QString KorvaneApp::input_on_air_text() const {
    const std::optional<InputSwitch::Input> on_air = engine_.input_on_air();
    if (!on_air)
        return tr("主串口 (未设置备用串口)");
    return *on_air == InputSwitch::Input::main ? tr("主串口") : tr("备用串口");
}

void KorvaneApp::show_status_tooltip(const QPoint& at) {
    const QString failure = window_.status_label->toolTip();
    const QString on_air = tr("当前输入: %1").arg(input_on_air_text());
    QToolTip::showText(at, failure.isEmpty() ? on_air : failure + "\n" + on_air,
                       window_.status_label);
}

void KorvaneApp::open_backup_port_settings() {
    try {
        QStringList entries;
        for (const std::string& entry : serial_port_entries())
            entries << QString::fromStdString(entry);
        auto* dialog =
            new BackupPortDialog(extra_setting<std::string>(settings_extras_, "backup_port", ""),
                                 entries, input_on_air_text(), root_);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::accepted, this, [this, dialog] {
            const std::string port = dialog->port();
            set_extra_setting(settings_extras_, "backup_port", port, std::string());
            engine_.set_backup_port(port);
            display_debug(port.empty() ? korvane_text("KorvaneApp", "备用串口已停用")
                                       : korvane_text("KorvaneApp", "备用串口设置已更新: ") + port);
        });
        dialog->open();
    } catch (const std::exception& e) {
        display_debug(korvane_text("KorvaneApp", "打开备用串口设置时出错: ") + e.what());
    }
}
