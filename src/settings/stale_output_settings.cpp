#include "settings/stale_output_settings.h"

#include "settings/settings_errors.h"

std::variant<StaleOutput, std::string> stale_output_setting(const SettingsExtras& extras) {
    const auto it = extras.find("stale_output");
    if (it == extras.end())
        return StaleOutput::hold;
    // The choices and the error's text are the settings checks' own.
    const std::string value = it->is_string() ? it->get<std::string>() : it->dump();
    if (std::optional<std::string> error = settings_value_error("stale_output", value))
        return *std::move(error);
    return value == "blank" ? StaleOutput::blank : StaleOutput::hold;
}
