#pragma once

#include <optional>
#include <string>

// A password, read when connecting so that a changed file needs no restart: from the settings'
// password file when one is named, else from an environment variable. Never from the settings
// file itself, and never logged.
struct SecretRead {
    std::optional<std::string> password;
    // A line for the log: the file is readable by other users, or cannot be read.
    std::optional<std::string> warning;
};

// `what` names the peer in the warnings ("MQTT", "OBS").
SecretRead read_secret(const std::string& password_file, const char* environment_variable,
                       const std::string& what);
