#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_document.h"

// The shared secret a button panel sends to change the bridge over HTTP. It lives in a file
// named by "control_token_file" (never in the settings file itself, never logged), read on each
// check so that a changed file needs no restart. Without the member there is no control path.
std::optional<std::string> control_token_file(const SettingsExtras& extras);

// Writes the member, or leaves it out while `file` is empty.
void set_control_token_file(SettingsExtras& extras, const std::string& file);

// True when `authorization` (an Authorization header's value) is "Bearer {token}". The time it
// takes depends on the length of what was sent, never on where it differs from the token, so
// the token cannot be guessed byte by byte. An empty token matches nothing.
bool bearer_token_matches(std::string_view authorization, std::string_view token);

struct ControlTokenCheck {
    bool allowed = false;
    // A line for the log: the file is readable by other users, or cannot be read.
    std::optional<std::string> warning;
};

class ControlToken {
public:
    explicit ControlToken(std::string file);

    const std::string& file() const { return file_; }
    // Reads the file and checks the header against it; a file that cannot be read allows nothing.
    ControlTokenCheck check(std::string_view authorization) const;

private:
    std::string file_;
};
