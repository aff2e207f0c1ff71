#include "app/mqtt_settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "publish/mqtt/mqtt_probe.h"
#include "publish/mqtt/mqtt_topics.h"

namespace {

constexpr std::chrono::seconds kProbeTimeout{5};

QLineEdit* text_entry(const std::string& value, const QString& placeholder = {}) {
    auto* entry = new QLineEdit(QString::fromStdString(value));
    entry->setPlaceholderText(placeholder);
    return entry;
}

std::string entered(const QLineEdit* entry) {
    return entry->text().trimmed().toStdString();
}

}  // namespace

MqttSettingsDialog::MqttSettingsDialog(const MqttSettings& settings, std::string host_name,
                                       QWidget* parent)
    : QDialog(parent), host_name_(std::move(host_name)) {
    setWindowTitle(tr("MQTT设置"));
    enabled_ = new QCheckBox(tr("发布到MQTT代理服务器"));
    enabled_->setChecked(settings.url.empty() || settings.enabled);
    url_ = text_entry(settings.url, QStringLiteral("mqtt://127.0.0.1:1883"));
    prefix_ = text_entry(settings.prefix, QString::fromStdString(default_mqtt_prefix(host_name_)));
    client_id_ =
        text_entry(settings.client_id, QString::fromStdString(default_mqtt_client_id(host_name_)));
    user_ = text_entry(settings.user);
    password_file_ =
        text_entry(settings.password_file, tr("空: 环境变量 KORVANE_MQTT_PASSWORD"));
    qos_ = new QComboBox;
    qos_->addItems({QStringLiteral("0"), QStringLiteral("1")});
    qos_->setCurrentIndex(settings.qos == 1 ? 1 : 0);
    retain_ = new QCheckBox(tr("保留最新时间 (retain)"));
    retain_->setChecked(settings.retain);
    ca_file_ = text_entry(settings.ca_file, tr("空: 系统证书 (仅 mqtts://)"));

    auto* form = new QFormLayout;
    form->addRow(enabled_);
    form->addRow(tr("代理地址:"), url_);
    form->addRow(tr("主题前缀:"), prefix_);
    form->addRow(tr("客户端ID:"), client_id_);
    form->addRow(tr("用户名:"), user_);
    form->addRow(tr("密码文件:"), password_file_);
    form->addRow(QStringLiteral("QoS:"), qos_);
    form->addRow(retain_);
    form->addRow(tr("CA文件:"), ca_file_);

    test_button_ = new QPushButton(tr("测试连接"));
    connect(test_button_, &QPushButton::clicked, this, [this] { test_connection(); });
    result_label_ = new QLabel;
    result_label_->setWordWrap(true);
    result_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(test_button_);
    layout->addWidget(result_label_);
    layout->addWidget(buttons);
}

MqttSettings MqttSettingsDialog::settings() const {
    MqttSettings settings;
    settings.enabled = enabled_->isChecked();
    settings.url = entered(url_);
    settings.prefix = entered(prefix_);
    settings.client_id = entered(client_id_);
    settings.user = entered(user_);
    settings.password_file = entered(password_file_);
    settings.qos = qos_->currentIndex();
    settings.retain = retain_->isChecked();
    settings.ca_file = entered(ca_file_);
    return settings;
}

void MqttSettingsDialog::accept() {
    const MqttSettings entered_settings = settings();
    if (!entered_settings.url.empty()) {
        if (const std::optional<std::string> error = mqtt_settings_error(entered_settings)) {
            show_result(false, QString::fromStdString(*error));
            return;
        }
    }
    QDialog::accept();
}

void MqttSettingsDialog::test_connection() {
    test_button_->setEnabled(false);
    result_label_->setText(tr("正在连接…"));
    // The thread outlives a dialog closed meanwhile; its answer then goes nowhere.
    QPointer<MqttSettingsDialog> dialog(this);
    QThread* probe = QThread::create([dialog, settings = settings(), host = host_name_] {
        const MqttProbeResult result = probe_mqtt_broker(settings, host, kProbeTimeout);
        QMetaObject::invokeMethod(
            qApp,
            [dialog, result] {
                if (dialog)
                    dialog->show_result(result.connected, QString::fromStdString(result.text));
            },
            Qt::QueuedConnection);
    });
    connect(probe, &QThread::finished, probe, &QObject::deleteLater);
    probe->start();
}

void MqttSettingsDialog::show_result(bool connected, const QString& text) {
    test_button_->setEnabled(true);
    result_label_->setText(text);
    result_label_->setStyleSheet(connected ? QStringLiteral("color: #1a7f37;")
                                           : QStringLiteral("color: #c62828;"));
}
