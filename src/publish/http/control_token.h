#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "settings/settings_document.h"

// The token the control paths ask for, from the file the settings' "control_token_file" names
// (read as the MQTT password file is: its final line break dropped, a warning when other users
// may read it). Without the member there is no token and the control paths do not exist.
class ControlToken {
public:
    static constexpr std::string_view kMember = "control_token_file";

    explicit ControlToken(std::string token) : token_(std::move(token)) {}

    // True for "Bearer {token}"; the comparison takes as long whatever the guess, so a client
    // cannot learn the token byte by byte from the answer's time.
    bool admits(std::string_view authorization) const;

private:
    std::string token_;
};

// What reading the member gave: no member, a token (with a warning to log, perhaps), or why
// there is none (the file cannot be read, or is empty): then every control request is refused,
// never let through.
struct ControlTokenRead {
    bool configured = false;
    std::optional<ControlToken> token;
    std::optional<std::string> warning;
    std::optional<std::string> error;
};

ControlTokenRead read_control_token(const SettingsExtras& extras);
