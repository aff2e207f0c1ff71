#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_document.h"

// Whether a member may take this value, as a change from outside the window (the control
// paths) asks: the texts the window's dialogs and the settings load show for the same mistake,
// or nothing when the value is usable. A member this version does not know is refused, so a
// typo is said rather than saved.
std::optional<std::string> settings_member_error(std::string_view member,
                                                 const nlohmann::ordered_json& value);

// The value a member has while it is absent from the file, for the members after the five that
// have one; a change to it removes the member, as the window's save does.
std::optional<nlohmann::ordered_json> settings_member_default(std::string_view member);

// Members no change from outside may touch: the control token's own file.
bool settings_member_locked(std::string_view member);

// The settings document as the control paths show it: every secret (a member named "password"
// at any depth, the control token's file) replaced by whether it is set.
nlohmann::ordered_json settings_without_secrets(const nlohmann::ordered_json& document);
