#include "settings/settings_file.h"
#include "text/operator_text.h"

#include <QFile>
#include <QSaveFile>
#include <stdexcept>

std::optional<LoadedSettings> read_settings_file(const std::string& path) {
    const QString name = QString::fromStdString(path);
    if (!QFile::exists(name))
        return std::nullopt;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(korvane_text("SettingsFile", "无法读取 ") + path + ": " +
                                 file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    return parse_settings(std::string_view(bytes.constData(), bytes.size()));
}

void write_settings_file(const std::string& path, const SettingsValues& values) {
    const std::string bytes = render_settings(values);
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit()) {
        throw std::runtime_error(korvane_text("SettingsFile", "无法写入 ") + path + ": " +
                                 file.errorString().toStdString());
    }
}

std::string settings_path_beside(const std::string& path) {
    return path + ".new";
}
