#pragma once

#include <string>

#include "log/log_detail.h"
#include "settings/settings_document.h"

// The settings file's members about how a run goes: whether the window goes on air by itself
// ("auto_start") and how much the log tells ("log_detail"). Both are extra members, absent from
// a file of defaults.
struct RunSettings {
    bool auto_start = false;
    LogDetail log_detail = LogDetail::full;
    // "language": the code of the texts' language ("zh_CN", the default, or "en").
    std::string language = "zh_CN";
};

// The settings from the extra members; a member that is missing, or whose value is not one of
// its choices (a settings error reported by the caller), keeps its default.
RunSettings run_settings(const SettingsExtras& extras);

// Writes "auto_start": true, or leaves the member out.
void set_auto_start_setting(SettingsExtras& extras, bool auto_start);

// Writes "language": "<code>", or leaves the member out for the default.
void set_language_setting(SettingsExtras& extras, const std::string& code);
