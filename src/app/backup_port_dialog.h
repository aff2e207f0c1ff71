#pragma once

#include <QDialog>
#include <QStringList>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;

// "备用串口设置…": a second line from the same console (a Y-cable's second adapter, or the
// console's network port through a device server), picked from the port list or typed as the
// main port is, switched on and off. Which input is on air is shown beside it.
class BackupPortDialog : public QDialog {
    Q_OBJECT

public:
    BackupPortDialog(const std::string& port, const QStringList& port_entries,
                     const QString& on_air, QWidget* parent = nullptr);

    // The port's name as entered (taken out of a list entry's text); empty when switched off.
    std::string port() const;

    QComboBox* port_combobox() const { return port_; }
    QCheckBox* enabled_checkbox() const { return enabled_; }
    QLabel* on_air_label() const { return on_air_; }

private:
    QCheckBox* enabled_ = nullptr;
    QComboBox* port_ = nullptr;
    QLabel* on_air_ = nullptr;
};
