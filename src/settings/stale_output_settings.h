#pragma once

#include <string>
#include <variant>

#include "settings/settings_document.h"

// What the output file and /api/time carry once the console has been silent for the silence
// alarm's seconds ("stale_output", an extra member written only when not "hold"): the last
// clock (hold), or empty clocks until the next frame (blank), so a title shows nothing rather
// than a frozen clock.
enum class StaleOutput { hold, blank };

// The member's value, or the settings error to report ("未知的…") for a value this version does
// not know; a missing member is hold.
std::variant<StaleOutput, std::string> stale_output_setting(const SettingsExtras& extras);
