#include "log/log_detail.h"

namespace {

constexpr std::string_view kTraceStarts[] = {
    "读取 #",      "解析数据数组: ",     "解析结果 - ",
    "输出时间 - ", "获取到的时间数据: ", "生成的JSON响应: ",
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
    for (std::string_view start : kTraceStarts) {
        if (message.starts_with(start))
            return true;
    }
    return false;
}
