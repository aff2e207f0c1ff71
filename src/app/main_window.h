#pragma once

#include <QCoreApplication>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QWidget;

// Builds the window's widget tree on the given top-level widget and keeps a pointer to every
// control that the application reads or changes. Holds no behaviour.
class MainWindow {
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    MainWindow(QWidget* root, const QString& version);

    QWidget* root;
    QLabel* heading_label;
    QScrollArea* scroll_area;
    QWidget* content_panel;

    QLabel* quarter_time_value;
    QLabel* attack_time_value;
    QLabel* output_quarter_time_value;
    QLabel* output_attack_time_value;

    QComboBox* port_combobox;
    QComboBox* device_combobox;
    QPushButton* connect_button;
    QPushButton* disconnect_button;
    QLabel* status_label;
    QWidget* test_row;
    QLineEdit* test_entry;
    QPushButton* test_button;
    QPushButton* simulate_button;

    QGroupBox* output_section;
    QComboBox* format_combobox;
    QLineEdit* path_entry;
    QPushButton* output_button;

    QCheckBox* web_service_checkbox;
    QLabel* web_status_label;
    QLineEdit* web_port_entry;
    QLineEdit* web_url_entry;
    QPushButton* copy_url_button;

    QGroupBox* data_log_section;
    QPlainTextEdit* data_log_text;

private:
    void build_heading(const QString& version);
    void build_scrolled_area();
    QGroupBox* add_section(const char* title, int inner_margin);
    void build_time_sections();
    void build_control_center();
    void build_output_control();
    void build_web_service();
    void build_data_log();
};
