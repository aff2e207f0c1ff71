#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// Members of the settings file after the five, as one JSON object in the order they are
// written. Each feature writes its member only while it differs from the feature's default, so
// a file of defaults still holds the five members alone; members this version does not know are
// kept as they were.
using SettingsExtras = nlohmann::ordered_json;

// The five choices that survive a restart, as the controls hold them.
struct SettingsValues {
    std::string port;
    std::string device;
    std::string format;
    std::string path;
    std::int64_t web_port = 8081;
    SettingsExtras extras = SettingsExtras::object();
    // For a web port entry that holds no number: web_port is not written, and the member keeps
    // the value the file held before (earlier_web_port), or is left out when there was none. A
    // typo must not cost the operator the other settings, nor the port that worked.
    bool keep_earlier_web_port = false;
    std::optional<nlohmann::ordered_json> earlier_web_port{};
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
    // The web_port member as the file holds it.
    std::optional<nlohmann::ordered_json> web_port_value;
    // Every member beyond the five, in the file's order.
    SettingsExtras extras = SettingsExtras::object();
};

// The file's bytes: two-blank indent, the five members in order, then the extras, non-ASCII as
// is, no final line break, the platform's line breaks. Throws std::runtime_error for text that is
// not valid UTF-8.
std::string render_settings(const SettingsValues& values);

// Parses the file's bytes. Throws std::runtime_error with a description when they are not one
// JSON object, including text that starts with a UTF-8 byte-order mark.
LoadedSettings parse_settings(std::string_view bytes);

// A decimal integer with white space around it, as typed into the web port entry. Throws
// std::runtime_error with a description otherwise.
std::int64_t parse_decimal_integer(std::string_view text);

// An extra member's value, or `fallback` when it is missing or not of the type asked for.
template <class T>
T extra_setting(const SettingsExtras& extras, std::string_view name, const T& fallback) {
    const auto it = extras.find(std::string(name));
    if (it == extras.end())
        return fallback;
    try {
        return it->template get<T>();
    } catch (const nlohmann::json::exception&) {
        return fallback;
    }
}

// Reads a member of a settings object into `value` when it is there; false, with `value` as it
// was, when it is there with another JSON type (an integer member must hold an integer, not
// 2.5). A member of the wrong type is an error to report, never a silent default.
template <class T>
bool read_typed_member(const nlohmann::ordered_json& object, std::string_view name, T& value) {
    const auto it = object.find(std::string(name));
    if (it == object.end())
        return true;
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (!it->is_number_integer())
            return false;
    }
    try {
        value = it->template get<T>();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// Sets an extra member, or leaves it out while the value is its default.
template <class T>
void set_extra_setting(SettingsExtras& extras, std::string_view name, const T& value,
                       const T& fallback) {
    if (value == fallback)
        extras.erase(std::string(name));
    else
        extras[std::string(name)] = value;
}
