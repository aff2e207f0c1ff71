#include "settings/web_bind_settings.h"
#include "text/operator_text.h"

std::string web_bind_setting(const SettingsExtras& extras) {
    const auto it = extras.find("web_bind");
    if (it == extras.end() || !it->is_string())
        return {};
    const std::string value = it->get<std::string>();
    // 0.0.0.0 is every address, as without the member.
    return web_bind_error(value) || value == "0.0.0.0" ? std::string() : value;
}

std::optional<std::string> web_bind_error(std::string_view value) {
    if (is_ipv4_address(value))
        return std::nullopt;
    return korvane_text("WebBindSettings", "无效的Web服务监听地址: ") + std::string(value);
}

bool is_ipv4_address(std::string_view text) {
    int parts = 0;
    while (true) {
        std::size_t digits = 0;
        int number = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 3) {
            number = number * 10 + (text[digits] - '0');
            ++digits;
        }
        if (digits == 0 || number > 255 || (digits > 1 && text[0] == '0'))
            return false;
        text.remove_prefix(digits);
        if (++parts == 4)
            return text.empty();
        if (text.empty() || text[0] != '.')
            return false;
        text.remove_prefix(1);
    }
}
