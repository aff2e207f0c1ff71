// The HTTP time service's section of the window; the engine starts and stops the service.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <exception>
#include <string>

#include "app/korvane_app.h"
#include "text/operator_text.h"

void KorvaneApp::connect_web_controls() {
    // clicked() comes from the user alone: clearing the box from code does not start or stop.
    connect(window_.web_service_checkbox, &QCheckBox::clicked, this,
            [this] { toggle_web_service(); });
    connect(window_.copy_url_button, &QPushButton::clicked, this, [this] { copy_web_url(); });
}

void KorvaneApp::toggle_web_service() {
    if (window_.web_service_checkbox->isChecked()) {
        start_web_service();
    } else {
        stop_web_service();
    }
}

// The start runs off the UI thread (the window keeps showing the clock); its outcome comes back
// as one of the engine's web signals.
void KorvaneApp::start_web_service() {
    engine_.start_web_service(window_.web_port_entry->text().toStdString());
}

void KorvaneApp::show_web_started(quint16 port, const QString& address) {
    show_web_status(QT_TR_NOOP("Web服务: 运行中 (端口 %1)"), QString::number(port));
    window_.web_url_entry->setText(address);
}

// A port found taken or refused by the system: the operator must choose another one.
void KorvaneApp::refuse_web_start(const QString& message) {
    window_.web_service_checkbox->setChecked(false);
    show_web_status(QT_TR_NOOP("Web服务: 启动失败"));
    QMessageBox::critical(root_, tr("启动失败"), message + tr("\n\n请尝试更换端口号。"));
}

// Any other start failure (already logged), or the running service's loop failed.
void KorvaneApp::show_web_start_failed() {
    window_.web_service_checkbox->setChecked(false);
    show_web_status(QT_TR_NOOP("Web服务: 启动失败"));
}

void KorvaneApp::stop_web_service() {
    if (engine_.stop_web_service() == WebServiceControl::StopResult::not_running) {
        show_web_status(QT_TR_NOOP("Web服务: 未启动"));
        window_.web_url_entry->clear();
        return;
    }
    // Stopped, or failed to stop (logged): the service is released either way.
    show_web_status(QT_TR_NOOP("Web服务: 已停止"));
    window_.web_url_entry->clear();
    window_.web_service_checkbox->setChecked(false);
}

void KorvaneApp::copy_web_url() {
    try {
        const QString address = window_.web_url_entry->text();
        if (address.isEmpty()) {
            display_debug(korvane_text("KorvaneApp", "Web服务未启动，无法复制地址"));
            return;
        }
        QGuiApplication::clipboard()->setText(address);
        display_debug(korvane_text("KorvaneApp", "Web服务地址已复制到剪贴板: ") +
                      address.toStdString());
    } catch (const std::exception& e) {
        display_debug(korvane_text("KorvaneApp", "复制地址时出错: ") + e.what());
    }
}

void KorvaneApp::show_web_status(const char* message, const QString& argument) {
    set_live_text(window_.web_status_label, "text", "KorvaneApp", message, argument);
}
