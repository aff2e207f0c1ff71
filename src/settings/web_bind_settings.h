#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/settings_document.h"

// The address the web service listens on ("web_bind", an extra member written only when set):
// absent, every address of the machine, as ever; "127.0.0.1" for a box whose graphics run on
// the same machine, so nothing else on the court's network reaches the service.

// The member's address, or empty for every address (also when the member holds an error,
// which settings_errors() reports).
std::string web_bind_setting(const SettingsExtras& extras);

// The error of a web_bind value as the file's text shows it: anything but a numeric IPv4
// address ("192.168.1.20"). Names are refused: the service must not wait on a lookup to start,
// and a name that resolves elsewhere tomorrow would open it to another network.
std::optional<std::string> web_bind_error(std::string_view value);

// Four decimal numbers 0 to 255 separated by dots, without leading zeros or blanks.
bool is_ipv4_address(std::string_view text);
