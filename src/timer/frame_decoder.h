#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/timer_reading.h"

// A decode either yields a reading or the failure text that the log shows.
using DecodeResult = std::variant<TimerReading, std::string>;

// Splits a trimmed frame text into its byte groups: every run of two hex digits, or, when
// there is none, the blank-separated pieces.
std::vector<std::string> split_frame_groups(std::string_view frame_text);

// Renders groups as a bracketed list of quoted items, e.g. ['21', '00', '3B'].
std::string format_group_list(const std::vector<std::string>& groups);

// Decodes the first six groups with the byte order of the given device type.
DecodeResult decode_groups(const std::vector<std::string>& groups, std::string_view device);
