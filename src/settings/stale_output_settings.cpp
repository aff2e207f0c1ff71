#include "settings/stale_output_settings.h"

std::variant<StaleOutput, std::string> stale_output_setting(const SettingsExtras& extras) {
    const auto it = extras.find("stale_output");
    if (it == extras.end())
        return StaleOutput::hold;
    if (it->is_string()) {
        const std::string& value = it->get_ref<const std::string&>();
        if (value == "hold")
            return StaleOutput::hold;
        if (value == "blank")
            return StaleOutput::blank;
        return "未知的无数据时输出方式: " + value;
    }
    return "未知的无数据时输出方式: " + it->dump();
}
