#pragma once

#include <QDialog>
#include <string>

#include "settings/mqtt_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "MQTT设置…": the broker the clock is published to. The password itself is never shown or
// kept here: only the path of the file that holds it. "测试连接" connects once on a thread of
// its own, so the window keeps showing the clock while the broker answers or not.
class MqttSettingsDialog : public QDialog {
    Q_OBJECT

public:
    MqttSettingsDialog(const MqttSettings& settings, std::string host_name,
                       QWidget* parent = nullptr);

    // The settings as entered (an empty URL: no broker).
    MqttSettings settings() const;

    QPushButton* test_button() const { return test_button_; }
    QLabel* result_label() const { return result_label_; }

    void accept() override;

private:
    void test_connection();
    void show_result(bool connected, const QString& text);

    std::string host_name_;
    QCheckBox* enabled_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    QLineEdit* client_id_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_file_ = nullptr;
    QComboBox* qos_ = nullptr;
    QCheckBox* retain_ = nullptr;
    QLineEdit* ca_file_ = nullptr;
    QPushButton* test_button_ = nullptr;
    QLabel* result_label_ = nullptr;
};
