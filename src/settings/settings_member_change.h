#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "settings/settings_document.h"

// The settings file as one JSON object, as it stands on disk; an empty object when there is
// none. Throws std::runtime_error when it cannot be read or parsed.
nlohmann::ordered_json read_settings_document(const std::string& path);

// Changes one member of the settings file and nothing else: the file is read, the member set
// (or removed, when the value is the member's default), and the whole written atomically. A
// file that cannot be read or parsed is left as it is. Gives the value saved, or the error
// text (the value's own, as settings_member_error says it, or the file's).
std::variant<nlohmann::ordered_json, std::string> change_settings_member(
    const std::string& path, std::string_view member, const nlohmann::ordered_json& value);
