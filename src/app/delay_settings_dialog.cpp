#include "app/delay_settings_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DelaySettingsDialog::DelaySettingsDialog(std::vector<Row> rows, Nudged nudged, QWidget* parent)
    : QDialog(parent), rows_(std::move(rows)), nudged_(std::move(nudged)) {
    setWindowTitle(tr("延时设置"));
    auto* grid = new QGridLayout;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        const QString name =
            row.way_out.empty() ? tr("全部输出:") : QString::fromStdString(row.way_out) + ":";
        auto* entry = new QLineEdit(row.delay ? QString::fromStdString(row.delay->text()) : "");
        entry->setPlaceholderText(row.way_out.empty() ? tr("无延时") : tr("同全部输出"));
        auto* later = new QPushButton(tr("+1 帧"));
        auto* earlier = new QPushButton(tr("−1 帧"));
        connect(later, &QPushButton::clicked, this, [this, i] { nudge(i, 1); });
        connect(earlier, &QPushButton::clicked, this, [this, i] { nudge(i, -1); });
        const int at = static_cast<int>(i);
        grid->addWidget(new QLabel(name), at, 0);
        grid->addWidget(entry, at, 1);
        grid->addWidget(earlier, at, 2);
        grid->addWidget(later, at, 3);
        entries_.push_back(entry);
        later_.push_back(later);
        earlier_.push_back(earlier);
    }
    auto* hint = new QLabel(tr("毫秒 (2400)、秒 (1.5s) 或帧 (72f@25)"));
    error_label_ = new QLabel;
    error_label_->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(hint);
    layout->addWidget(error_label_);
    layout->addWidget(buttons);
}

std::optional<std::optional<DelaySetting>> DelaySettingsDialog::read(std::size_t row) {
    auto parsed = parse_delay_entry(entries_[row]->text().toStdString());
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        error_label_->setText(QString::fromStdString(*error));
        return std::nullopt;
    }
    return std::get<std::optional<DelaySetting>>(parsed);
}

void DelaySettingsDialog::nudge(std::size_t row, int frames) {
    const std::optional<std::optional<DelaySetting>> current = read(row);
    if (!current)
        return;
    // A target that follows the delay for all starts from it.
    DelaySetting base = current->value_or(DelaySetting{});
    if (!*current && !rows_.empty() && row != 0) {
        if (const auto all = read(0); all && *all)
            base = **all;
    }
    rows_[row].delay = base.nudged(frames);
    entries_[row]->setText(QString::fromStdString(rows_[row].delay->text()));
    error_label_->clear();
    if (nudged_)
        nudged_(rows_[row]);
}

void DelaySettingsDialog::accept() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const std::optional<std::optional<DelaySetting>> delay = read(i);
        if (!delay)
            return;
        rows_[i].delay = *delay;
    }
    QDialog::accept();
}
