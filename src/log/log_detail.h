#pragma once

#include <optional>
#include <string_view>

// How much the activity log tells.
enum class LogDetail {
    full,           // every line
    operator_view,  // without the traces of each frame read and each request answered
};

// The settings file's text for each: "full" and "operator"; nothing for any other.
std::optional<LogDetail> log_detail_from_text(std::string_view text);

// A line that comes with every chunk read, every frame decoded or every time request answered
// ("读取 #n", the parse and output lines, the request's data and answer). At ten frames a second
// and a few pollers they are nearly all of the log and bury the lines about connections,
// failures and settings. Their texts never change, so the start of a message names them.
bool is_trace_line(std::string_view message);
