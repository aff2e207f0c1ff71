#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shared/local_time.h"

// The fields of a decoded frame, in the order the caller gives, or one message in their place.
using RecordFields = std::vector<std::pair<std::string, std::string>>;
using ParsedContent = std::variant<RecordFields, std::string>;

// "[2026-12-15 08:00:00] message"
std::string format_log_line(std::string_view message, WallClock::time_point when);

// The block that describes one frame; every line, the final rule included, ends with "\n".
std::string format_data_record(std::string_view original, const ParsedContent& parsed,
                               WallClock::time_point when);

// Lines counted as the panel counts them: content ending in a line break has one more, empty,
// last line. Log lines let the panel grow to 1000 lines, then drop the first 199 at once.
int lines_to_cut_after_log_line(int line_count);

// Every data record cuts the panel back so that its last 99 lines of text remain.
int lines_to_cut_after_data_record(int line_count);
