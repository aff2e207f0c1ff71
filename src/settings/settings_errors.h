#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_document.h"

// A member holding a value outside its choices. Running on one silently puts a wrong clock on
// air (a device type the decoder reads with the other layout) or nothing at all (a format no
// writer takes), so such a value is an error of the settings.
struct SettingsError {
    std::string member;
    std::string message;  // "未知的设备类型: net"

    bool operator==(const SettingsError&) const = default;
};

// The error of one member's value as the file's text shows it, or nothing when the value is
// one of its choices (for web_bind: a numeric IPv4 address) or the member has no fixed choices.
std::optional<std::string> settings_value_error(std::string_view member, std::string_view value);

// Every member of the file whose value is outside its choices, in the order the members are
// written. A member that is absent keeps its default and is no error.
std::vector<SettingsError> settings_errors(const LoadedSettings& loaded);
