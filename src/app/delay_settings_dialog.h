#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/delay_setting.h"

class QLabel;
class QLineEdit;
class QPushButton;

// "延时设置…": the delay for all ways out and each running target's own, in milliseconds, seconds
// or frames ("2400", "1.5s", "72f@25"). "+1 帧 / −1 帧" nudge a delay at once, while the dialog
// is open: the crew watches the graphic against the picture and stops when they match. An empty
// target entry follows the delay for all.
class DelaySettingsDialog : public QDialog {
    Q_OBJECT

public:
    struct Row {
        std::string way_out;  // empty: the delay for all
        std::optional<DelaySetting> delay;
    };
    // Called with each nudged row's new delay, at once.
    using Nudged = std::function<void(const Row&)>;

    DelaySettingsDialog(std::vector<Row> rows, Nudged nudged, QWidget* parent = nullptr);

    // The rows as entered; valid once accepted.
    std::vector<Row> rows() const { return rows_; }

    QLineEdit* entry(int row) const { return entries_[static_cast<std::size_t>(row)]; }
    QPushButton* later_button(int row) const { return later_[static_cast<std::size_t>(row)]; }
    QPushButton* earlier_button(int row) const { return earlier_[static_cast<std::size_t>(row)]; }
    QLabel* error_label() const { return error_label_; }

    void accept() override;

private:
    void nudge(std::size_t row, int frames);
    // The entry's delay, or nothing with the error shown.
    std::optional<std::optional<DelaySetting>> read(std::size_t row);

    std::vector<Row> rows_;
    Nudged nudged_;
    std::vector<QLineEdit*> entries_;
    std::vector<QPushButton*> later_;
    std::vector<QPushButton*> earlier_;
    QLabel* error_label_ = nullptr;
};
