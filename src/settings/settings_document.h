#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The five choices that survive a restart, as the controls hold them.
struct SettingsValues {
    std::string port;
    std::string device;
    std::string format;
    std::string path;
    std::int64_t web_port = 8081;
};

// What a settings file holds: each member may be missing. Values are texts as the controls will
// show them: a JSON string as it is, any other JSON value as its compact JSON text (8081, true,
// null, [1,2]).
struct LoadedSettings {
    std::optional<std::string> port;
    std::optional<std::string> device;
    std::optional<std::string> format;
    std::optional<std::string> path;
    std::optional<std::string> web_port;
};

// The file's bytes: two-blank indent, members in order, non-ASCII as is, no final line break,
// the platform's line breaks. Throws std::runtime_error for text that is not valid UTF-8.
std::string render_settings(const SettingsValues& values);

// Parses the file's bytes. Throws std::runtime_error with a description when they are not one
// JSON object, including text that starts with a UTF-8 byte-order mark.
LoadedSettings parse_settings(std::string_view bytes);

// A decimal integer with white space around it, as typed into the web port entry. Throws
// std::runtime_error with a description otherwise.
std::int64_t parse_decimal_integer(std::string_view text);
