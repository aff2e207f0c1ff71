#include "settings/run_settings.h"

#include <string>

#include "text/operator_text.h"

RunSettings run_settings(const SettingsExtras& extras) {
    const RunSettings defaults;
    RunSettings settings;
    settings.auto_start = extra_setting(extras, "auto_start", defaults.auto_start);
    const std::string detail = extra_setting(extras, "log_detail", std::string("full"));
    settings.log_detail = log_detail_from_text(detail).value_or(defaults.log_detail);
    const std::string language = extra_setting(extras, "language", defaults.language);
    if (is_text_language(language))
        settings.language = language;
    return settings;
}

void set_auto_start_setting(SettingsExtras& extras, bool auto_start) {
    set_extra_setting(extras, "auto_start", auto_start, false);
}

void set_language_setting(SettingsExtras& extras, const std::string& code) {
    set_extra_setting(extras, "language", code, std::string(kDefaultLanguage));
}
