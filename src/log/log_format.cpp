#include "log/log_format.h"
#include "text/operator_text.h"

namespace {
constexpr int kMaxLogLines = 1000;
constexpr int kLogLinesCut = 199;
constexpr int kRecordKeepPieces = 100;
}  // namespace

std::string format_log_line(std::string_view message, WallClock::time_point when) {
    std::string line = "[" + timestamp_text(when) + "] ";
    line += message;
    return line;
}

std::string format_data_record(std::string_view original, const ParsedContent& parsed,
                               WallClock::time_point when) {
    std::string block =
        korvane_text("LogFormat", "时间: ") + format_local_time(when, "%H:%M:%S") + "\n";
    block += korvane_text("LogFormat", "原始数据: ");
    block += original;
    block += "\n";
    if (const auto* fields = std::get_if<RecordFields>(&parsed)) {
        for (const auto& [name, value] : *fields)
            block += name + ": " + value + "\n";
    } else {
        block += korvane_text("LogFormat", "解析结果: ") + std::get<std::string>(parsed) + "\n";
    }
    block += std::string(50, '-') + "\n";
    return block;
}

int lines_to_cut_after_log_line(int line_count) {
    return line_count > kMaxLogLines ? kLogLinesCut : 0;
}

int lines_to_cut_after_data_record(int line_count) {
    // The whole content with the panel's own final line break splits into line_count + 1 pieces;
    // beyond 100 pieces, everything before line (pieces - 100) goes.
    const int pieces = line_count + 1;
    return pieces > kRecordKeepPieces ? pieces - kRecordKeepPieces - 1 : 0;
}
