#include "app/backup_port_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "timer/serial_port_text.h"

BackupPortDialog::BackupPortDialog(const std::string& port, const QStringList& port_entries,
                                   const QString& on_air, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("备用串口设置"));
    enabled_ = new QCheckBox(tr("启用"));
    enabled_->setChecked(!port.empty());
    port_ = new QComboBox;
    port_->setEditable(true);
    port_->addItems(port_entries);
    const QString current = QString::fromStdString(port);
    const int listed = port_->findText(current + QStringLiteral(" - "), Qt::MatchStartsWith);
    if (listed >= 0)
        port_->setCurrentIndex(listed);
    else
        port_->setEditText(current);
    port_->setEnabled(enabled_->isChecked());
    connect(enabled_, &QCheckBox::toggled, port_, &QWidget::setEnabled);
    on_air_ = new QLabel(on_air);

    auto* form = new QFormLayout;
    form->addRow(enabled_);
    form->addRow(tr("备用串口:"), port_);
    form->addRow(tr("当前输入:"), on_air_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

std::string BackupPortDialog::port() const {
    if (!enabled_->isChecked())
        return {};
    return serial_port_name(port_->currentText().trimmed().toStdString());
}
