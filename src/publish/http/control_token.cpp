#include "publish/http/control_token.h"
#include "text/operator_text.h"

#include <cstddef>

#include "publish/secret_file.h"

namespace {

constexpr const char* kMember = "control_token_file";
constexpr std::string_view kScheme = "bearer";

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<std::string> control_token_file(const SettingsExtras& extras) {
    const std::string file = extra_setting(extras, kMember, std::string());
    if (file.empty())
        return std::nullopt;
    return file;
}

void set_control_token_file(SettingsExtras& extras, const std::string& file) {
    set_extra_setting(extras, kMember, file, std::string());
}

bool bearer_token_matches(std::string_view authorization, std::string_view token) {
    // The scheme is case-insensitive; the blank after it may be repeated.
    if (token.empty() || authorization.size() <= kScheme.size() ||
        authorization[kScheme.size()] != ' ')
        return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (lower_ascii(authorization[i]) != kScheme[i])
            return false;
    }
    std::string_view sent = authorization.substr(kScheme.size());
    while (!sent.empty() && sent.front() == ' ')
        sent.remove_prefix(1);
    // Every byte sent is looked at against the token, wrapped, and a length that differs is one
    // more difference: no early way out.
    unsigned difference = sent.size() == token.size() ? 0U : 1U;
    for (std::size_t i = 0; i < sent.size(); ++i)
        difference |= static_cast<unsigned char>(sent[i]) ^
                      static_cast<unsigned char>(token[i % token.size()]);
    return !sent.empty() && difference == 0;
}

ControlToken::ControlToken(std::string file) : file_(std::move(file)) {}

ControlTokenCheck ControlToken::check(std::string_view authorization) const {
    ControlTokenCheck result;
    // No environment variable stands in for the file: the member alone opens the control path.
    const SecretRead secret = read_secret(file_, "", korvane_text("ControlToken", "控制令牌"));
    result.warning = secret.warning;
    result.allowed = secret.password && bearer_token_matches(authorization, *secret.password);
    return result;
}
