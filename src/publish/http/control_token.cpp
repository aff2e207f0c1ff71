#include "publish/http/control_token.h"

#include <algorithm>

#include "publish/secret_file.h"

ControlTokenRead read_control_token(const SettingsExtras& extras) {
    ControlTokenRead read;
    const auto it = extras.find(std::string(ControlToken::kMember));
    if (it == extras.end())
        return read;
    read.configured = true;
    if (!it->is_string() || it->get<std::string>().empty()) {
        read.error = "控制令牌文件设置无效";
        return read;
    }
    const std::string path = it->get<std::string>();
    // No environment fallback: the token lives in its file alone.
    SecretRead secret = read_secret(path, "", "控制令牌");
    read.warning = std::move(secret.warning);
    if (!secret.password) {
        read.error = "无法读取控制令牌文件: " + path;
        return read;
    }
    if (secret.password->empty()) {
        read.error = "控制令牌文件为空: " + path;
        return read;
    }
    read.token = ControlToken(std::move(*secret.password));
    return read;
}

bool ControlToken::admits(std::string_view authorization) const {
    constexpr std::string_view kScheme = "Bearer ";
    if (!authorization.starts_with(kScheme))
        return false;
    const std::string_view given = authorization.substr(kScheme.size());
    // Every byte of the longer of the two is looked at; the lengths' difference counts too.
    unsigned char difference = given.size() == token_.size() ? 0 : 1;
    const std::size_t length = std::max(given.size(), token_.size());
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < token_.size() ? static_cast<unsigned char>(token_[i]) : 0;
        difference |= static_cast<unsigned char>(a ^ b);
    }
    return difference == 0;
}
