// The HTTP time service and its section of the window.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <exception>
#include <string>

#include "app/korvane_app.h"
#include "log/console.h"
#include "publish/http_port.h"

namespace {

constexpr int kProbeTimeoutMs = 1000;
// Settling time after the service thread starts, during which the window waits.
constexpr unsigned long kStartWaitMs = 1000;
// Any routable public address: connecting a UDP socket to it sends nothing and only makes the
// system choose the outgoing interface, whose address the operator types into the polling
// software.
constexpr const char* kRouteProbeAddress = "8.8.8.8";
constexpr quint16 kRouteProbePort = 80;
constexpr const char* kFallbackAddress = "127.0.0.1";

// A start failure that only logs: kind is a short name of what went wrong.
struct StartFailure {
    std::string kind;
    std::string error;
};

// Anything that accepts a connection on the loopback address holds the port.
bool port_is_taken(quint16 port) {
    QTcpSocket probe;
    // Straight to the loopback address: a system proxy must never stand in for it.
    probe.setProxy(QNetworkProxy::NoProxy);
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    const bool connected = probe.waitForConnected(kProbeTimeoutMs);
    probe.abort();
    return connected;
}

std::string find_local_ip() {
    try {
        QUdpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress(QString::fromLatin1(kRouteProbeAddress)),
                             kRouteProbePort);
        if (!socket.waitForConnected(kProbeTimeoutMs))
            return kFallbackAddress;
        bool is_ipv4 = false;
        const quint32 address = socket.localAddress().toIPv4Address(&is_ipv4);
        socket.abort();
        if (!is_ipv4 || address == 0)
            return kFallbackAddress;
        return QHostAddress(address).toString().toStdString();
    } catch (const std::exception&) {
        return kFallbackAddress;
    }
}

quint16 read_port(const QString& entry) {
    const std::string text = entry.toStdString();
    const std::optional<long long> number = parse_port_number(text);
    if (!number)
        throw StartFailure{"端口格式错误", "不是十进制整数: '" + text + "'"};
    write_console_line("尝试在端口 " + std::to_string(*number) + " 启动Web服务...");
    if (!is_listen_port(*number)) {
        throw StartFailure{"端口超出范围",
                           "端口必须在 1 到 65535 之间: " + std::to_string(*number)};
    }
    return static_cast<quint16>(*number);
}

}  // namespace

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

void KorvaneApp::start_web_service() {
    write_console_line("=== 开始启动Web服务 ===");
    try {
        const quint16 port = read_port(window_.web_port_entry->text());
        const QString port_text = QString::number(port);
        if (port_is_taken(port)) {
            const QString message = QStringLiteral("端口 %1 已被占用").arg(port_text);
            write_console_line("错误: " + message.toStdString());
            refuse_web_start(message);
            return;
        }

        const std::string local_ip = find_local_ip();
        const QString address = QStringLiteral("http://%1:%2/api/time")
                                    .arg(QString::fromStdString(local_ip), port_text);
        display_debug("本机IP地址: " + local_ip);

        std::unique_ptr<HttpService> service = make_web_service(port);
        try {
            service->listen();
        } catch (const ListenSocketError& e) {
            const QString message = QStringLiteral("端口 %1 被占用或无法访问").arg(port_text);
            display_debug("OSError: " + message.toStdString() + " - " + e.what());
            refuse_web_start(message);
            return;
        }
        web_server_ = std::move(service);
        try {
            web_server_->start();
        } catch (const std::exception& e) {
            throw StartFailure{"线程启动失败", e.what()};
        }

        QThread::msleep(kStartWaitMs);
        display_debug("Web服务线程已启动");
        window_.web_status_label->setText(
            QStringLiteral("Web服务: 运行中 (端口 %1)").arg(port_text));
        window_.web_url_entry->setText(address);
        display_debug("Web服务已启动，访问地址: " + address.toStdString());
    } catch (const StartFailure& failure) {
        abandon_web_start(failure.kind, failure.error);
    } catch (const std::exception& e) {
        abandon_web_start("内部错误", e.what());
    }
}

std::unique_ptr<HttpService> KorvaneApp::make_web_service(quint16 port) {
    const int generation = ++web_generation_;
    return std::make_unique<HttpService>(
        HttpServiceConfig{.port = port},
        // On the service thread: one snapshot of the reading under its lock, stamped now.
        [this] { return make_output_record(state_.reading(), timestamp_text(WallClock::now())); },
        [this](std::string_view line) { display_debug(line); },
        [this, generation] {
            // Also on the service thread: the window changes are handed over, never waited for
            // (the UI thread may be waiting for this very loop to stop).
            QMetaObject::invokeMethod(
                this, [this, generation] { fail_web_service(generation); }, Qt::QueuedConnection);
        });
}

// A port found taken or refused by the system: the operator must choose another one.
void KorvaneApp::refuse_web_start(const QString& message) {
    window_.web_service_checkbox->setChecked(false);
    window_.web_status_label->setText(QStringLiteral("Web服务: 启动失败"));
    QMessageBox::critical(root_, QStringLiteral("启动失败"),
                          message + QStringLiteral("\n\n请尝试更换端口号。"));
}

void KorvaneApp::abandon_web_start(const std::string& kind, const std::string& error) {
    display_debug("启动Web服务时出错: " + kind + ": " + error);
    try {
        web_server_.reset();  // closes the listening socket if it was created
    } catch (...) {
    }
    window_.web_service_checkbox->setChecked(false);
    window_.web_status_label->setText(QStringLiteral("Web服务: 启动失败"));
}

// The service loop ended with a failure (already printed by the service thread).
void KorvaneApp::fail_web_service(int generation) {
    if (generation != web_generation_ || !web_server_)
        return;
    try {
        window_.web_service_checkbox->setChecked(false);
        window_.web_status_label->setText(QStringLiteral("Web服务: 启动失败"));
        web_server_->stop();
    } catch (...) {
    }
    web_server_.reset();
}

void KorvaneApp::stop_web_service() {
    if (!web_server_) {
        window_.web_status_label->setText(QStringLiteral("Web服务: 未启动"));
        window_.web_url_entry->clear();
        return;
    }
    try {
        web_server_->stop();
        web_server_.reset();
        window_.web_status_label->setText(QStringLiteral("Web服务: 已停止"));
        window_.web_url_entry->clear();
        display_debug("Web服务已停止");
        window_.web_service_checkbox->setChecked(false);
    } catch (const std::exception& e) {
        display_debug(std::string("停止Web服务时出错: ") + e.what());
        web_server_.reset();
        window_.web_status_label->setText(QStringLiteral("Web服务: 已停止"));
        window_.web_url_entry->clear();
        window_.web_service_checkbox->setChecked(false);
    }
}

void KorvaneApp::copy_web_url() {
    try {
        const QString address = window_.web_url_entry->text();
        if (address.isEmpty()) {
            display_debug("Web服务未启动，无法复制地址");
            return;
        }
        QGuiApplication::clipboard()->setText(address);
        display_debug("Web服务地址已复制到剪贴板: " + address.toStdString());
    } catch (const std::exception& e) {
        display_debug(std::string("复制地址时出错: ") + e.what());
    }
}
