#include "log/log_detail.h"

#include "text/operator_text.h"

namespace {

// The lines' starts in Chinese; a line in another language starts with their translation, and
// the lines that write them translate them to the same words.
constexpr const char* kTraceStarts[] = {
    KORVANE_TEXT_NOOP("LogDetail", "读取 #"),
    KORVANE_TEXT_NOOP("LogDetail", "解析数据数组: "),
    KORVANE_TEXT_NOOP("LogDetail", "解析结果 - "),
    KORVANE_TEXT_NOOP("LogDetail", "输出时间 - "),
    KORVANE_TEXT_NOOP("LogDetail", "获取到的时间数据: "),
    KORVANE_TEXT_NOOP("LogDetail", "生成的JSON响应: "),
};

}  // namespace

std::optional<LogDetail> log_detail_from_text(std::string_view text) {
    if (text == "full")
        return LogDetail::full;
    if (text == "operator")
        return LogDetail::operator_view;
    return std::nullopt;
}

bool is_trace_line(std::string_view message) {
    for (const char* start : kTraceStarts) {
        if (message.starts_with(start) || message.starts_with(korvane_text("LogDetail", start)))
            return true;
    }
    return false;
}
