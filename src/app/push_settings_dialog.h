#pragma once

#include <QDialog>
#include <vector>

#include "settings/push_settings.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// "图形推送设置…": the title engines the clock is pushed to. A list of targets beside the
// entries of the selected one (only those its type uses are shown); "测试连接" tries the
// selected target on a thread of its own, so the window goes on showing the clock. No password
// is shown or kept here: an OBS password stays in its file.
class PushSettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit PushSettingsDialog(std::vector<PushTargetSettings> targets, QWidget* parent = nullptr);

    // The targets as entered, in the list's order.
    std::vector<PushTargetSettings> targets();

    QPushButton* add_button() const { return add_button_; }
    QPushButton* remove_button() const { return remove_button_; }
    QPushButton* test_button() const { return test_button_; }
    QLabel* result_label() const { return result_label_; }
    QListWidget* target_list() const { return list_; }

    void accept() override;
    // A line under the entries, as a failed test shows.
    void warn(const QString& text) { show_result(false, text); }

private:
    void select(int row);
    void load(const PushTargetSettings& target);
    PushTargetSettings entered() const;
    void store_current();
    void show_rows_for(PushType type);
    void test_connection();
    void show_result(bool ok, const QString& text);

    std::vector<PushTargetSettings> targets_;
    int current_ = -1;
    QListWidget* list_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* remove_button_ = nullptr;
    QFormLayout* form_ = nullptr;
    QComboBox* type_ = nullptr;
    QLineEdit* name_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLineEdit* input_ = nullptr;
    QPlainTextEdit* fields_ = nullptr;
    QSpinBox* channel_ = nullptr;
    QSpinBox* layer_ = nullptr;
    QSpinBox* cg_layer_ = nullptr;
    QComboBox* data_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLineEdit* password_file_ = nullptr;
    QLineEdit* line_ = nullptr;
    QLineEdit* osc_address_ = nullptr;
    QPlainTextEdit* osc_args_ = nullptr;
    QComboBox* method_ = nullptr;
    QSpinBox* min_interval_ = nullptr;
    QLineEdit* ca_file_ = nullptr;
    QPushButton* test_button_ = nullptr;
    QLabel* result_label_ = nullptr;
};

// A line template as typed in one line: CR, LF, tab and backslash as \r, \n, \t and \\.
QString escaped_line(const std::string& line);
std::string unescaped_line(const QString& text);
