#include "settings/settings_member_change.h"

#include <QFile>
#include <exception>
#include <stdexcept>

#include "settings/settings_file.h"
#include "settings/settings_member_check.h"

namespace {

using Json = nlohmann::ordered_json;

std::string member_text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The file's five as the window would save them, the defaults for the missing ones.
SettingsValues values_of(const LoadedSettings& loaded) {
    SettingsValues values;
    values.port = loaded.port.value_or("");
    values.device = loaded.device.value_or("带网口设备");
    values.format = loaded.format.value_or("XML");
    values.path = loaded.path.value_or("./output");
    values.keep_earlier_web_port = true;
    values.earlier_web_port = loaded.web_port_value;
    values.extras = loaded.extras;
    return values;
}

}  // namespace

Json read_settings_document(const std::string& path) {
    const QString name = QString::fromStdString(path);
    if (!QFile::exists(name))
        return Json::object();
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("无法读取 " + path + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // The same checks as the load: a file the load refuses is refused here too.
    parse_settings(text);
    return Json::parse(text);
}

std::variant<Json, std::string> change_settings_member(const std::string& path,
                                                       std::string_view member, const Json& value) {
    if (std::optional<std::string> error = settings_member_error(member, value))
        return *error;
    try {
        std::optional<LoadedSettings> loaded = read_settings_file(path);
        SettingsValues values = values_of(loaded.value_or(LoadedSettings{}));
        const std::string name(member);
        if (name == "port")
            values.port = member_text(value);
        else if (name == "device")
            values.device = member_text(value);
        else if (name == "format")
            values.format = member_text(value);
        else if (name == "path")
            values.path = member_text(value);
        else if (name == "web_port")
            values.earlier_web_port = value;
        else if (settings_member_default(member) == value)
            values.extras.erase(name);
        else
            values.extras[name] = value;
        write_settings_file(path, values);
        return value;
    } catch (const std::exception& e) {
        return std::string("保存配置时出错: ") + e.what();
    }
}
