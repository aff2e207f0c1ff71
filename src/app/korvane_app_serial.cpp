// The serial link to the timing console.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <exception>

#include "app/clock_colours.h"
#include "app/korvane_app.h"
#include "text/operator_text.h"
#include "timer/serial_port_list.h"
#include "timer/serial_port_text.h"

namespace {

QStringList port_entries() {
    QStringList entries;
    for (const std::string& entry : serial_port_entries())
        entries << QString::fromStdString(entry);
    return entries;
}

}  // namespace

void KorvaneApp::connect_serial_controls() {
    connect(window_.connect_button, &QPushButton::clicked, this, [this] { connect_serial(); });
    connect(window_.disconnect_button, &QPushButton::clicked, this,
            [this] { disconnect_serial(); });
    // Every pick from the drop-down, and Enter in the field, rescans, so a console plugged in
    // meanwhile shows up. The text the operator picked or typed stays as it is: replacing an
    // unlisted path by the first port would connect the wrong port.
    connect(window_.port_combobox, &QComboBox::activated, this, [this] { rescan_ports(true); });
    // Inline completion would turn a typed "/dev/ttyUSB1" into a listed "/dev/ttyUSB10" on Enter.
    window_.port_combobox->setCompleter(nullptr);
    connect(&engine_, &Engine::serial_reconnected, this, &KorvaneApp::show_reconnected);
}

// The engine opened the port again by itself; the buttons stay as they are.
void KorvaneApp::show_reconnected(const QString& port, const QString& lost_port) {
    try {
        if (port != lost_port) {
            // The adapter came back under a new name: the list shows it, picked.
            refresh_ports();
            QComboBox* list = window_.port_combobox;
            const int index = list->findText(port + QStringLiteral(" - "), Qt::MatchStartsWith);
            if (index >= 0)
                list->setCurrentIndex(index);
            else
                list->setEditText(port);
        }
    } catch (const std::exception&) {
    }
    update_status(QT_TR_NOOP("已连接到 %1"), port, true);
}

void KorvaneApp::update_status(const char* message, const QString& argument, bool connected) {
    set_live_text(window_.status_label, "text", "KorvaneApp", message, argument);
    window_.status_label->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(connected ? QStringLiteral("green") : QStringLiteral("red")));
}

void KorvaneApp::refresh_ports() {
    rescan_ports(false);
}

void KorvaneApp::rescan_ports(bool keep_unlisted_text) {
    try {
        const QStringList entries = port_entries();
        QComboBox* list = window_.port_combobox;
        const QString remembered = list->currentText();
        list->clear();
        list->addItems(entries);
        if (entries.isEmpty()) {
            list->setEditText(remembered);
            update_status(QT_TR_NOOP("未检测到串口设备"), {}, false);
            display_debug(korvane_text("KorvaneApp", "未检测到任何串口设备，请检查设备连接"));
            return;
        }
        const int listed = list->findText(remembered);
        if (listed < 0 && keep_unlisted_text)
            list->setEditText(remembered);
        else
            list->setCurrentIndex(std::max(0, listed));
        update_status(QT_TR_NOOP("找到 %1 个串口"), QString::number(entries.size()), false);
        display_debug(korvane_text("KorvaneApp", "检测到串口列表: ") +
                      entries.join(QStringLiteral(", ")).toStdString());
    } catch (const std::exception& e) {
        update_status(QT_TR_NOOP("列出串口失败: %1"), QString::fromUtf8(e.what()), false);
        display_debug(korvane_text("KorvaneApp", "列出串口时出错: ") + e.what());
    }
}

void KorvaneApp::connect_serial() {
    std::string port;
    try {
        const QString text = window_.port_combobox->currentText();
        if (text.isEmpty()) {
            update_status(QT_TR_NOOP("请选择串口"), {}, false);
            display_debug(korvane_text("KorvaneApp", "未选择串口"));
            return;
        }
        // The button is disabled while a port is held; a call made all the same releases the
        // held port first, so that one port never has two readers.
        disconnect_serial();
        port = serial_port_name(text.toStdString());
        if (const std::optional<std::string> error = engine_.connect_serial(port)) {
            update_status(QT_TR_NOOP("连接失败: %1"), QString::fromStdString(*error), false);
            return;
        }
        update_status(QT_TR_NOOP("已连接到 %1"), QString::fromStdString(port), true);
        window_.connect_button->setEnabled(false);
        window_.disconnect_button->setEnabled(true);
    } catch (const std::exception& e) {
        update_status(QT_TR_NOOP("连接失败: %1"), QString::fromUtf8(e.what()), false);
        display_debug(fill_text(korvane_text("KorvaneApp", "连接串口 {1} 失败: "), {port}) +
                      e.what());
    }
}

void KorvaneApp::disconnect_serial() {
    try {
        // Stopping the reader closes the port on the reader's thread; a failure to close is
        // not reported.
        if (!engine_.disconnect_serial())
            return;
        set_clocks_frozen(false);
        update_status(QT_TR_NOOP("已断开"), {}, false);
        window_.connect_button->setEnabled(true);
        window_.disconnect_button->setEnabled(false);
    } catch (const std::exception&) {
    }
}
