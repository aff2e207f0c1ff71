/*
 * Checks the text of log lines and data record blocks, and how many lines the two cut rules remove
 * for a given line count. The timestamps come from the running clock, so the cases match their
 * shape or compare only the text after them.
 */
#include <doctest/doctest.h>

#include <regex>
#include <string>
#include <vector>

#include "log/log_format.h"

TEST_CASE("log line has timestamp") {
    const std::string line = format_log_line("配置加载成功", WallClock::now());
    CHECK(std::regex_match(line, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] 配置加载成功)")));
}

TEST_CASE("data record with fields") {
    const RecordFields fields{{"状态码", "33"}, {"间隔码", "0"}};
    const std::string block = format_data_record("21 00", fields, WallClock::now());
    CAPTURE(block);
    CHECK(std::regex_match(
        block,
        std::regex("时间: \\d\\d:\\d\\d:\\d\\d\n原始数据: 21 00\n状态码: 33\n间隔码: 0\n-{50}\n")));
}

TEST_CASE("data record with message") {
    const std::string block =
        format_data_record(" x ", std::string("解析错误: boom"), WallClock::now());
    // Raw data is printed untrimmed: one space belongs to the label and the next to " x ".
    const std::string tail =
        "原始数据:  x \n解析结果: 解析错误: boom\n" + std::string(50, '-') + "\n";
    CAPTURE(block);
    CHECK(block.size() >= tail.size());
    CHECK(block.ends_with(tail));
}

TEST_CASE("cut rules") {
    struct Case {
        const char* name;
        int lines;
        int after_log_line;
        int after_record;
    };
    // At 1001 lines, a log line cuts 199 and leaves 802, while a record cuts 901 and leaves 100.
    const std::vector<Case> cases{
        {"small", 10, 0, 0},
        {"100 lines kept whole", 100, 0, 0},
        {"101 lines lose one", 101, 0, 1},
        {"1000 lines kept", 1000, 0, 900},
        {"1001 lines", 1001, 199, 901},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        CHECK(lines_to_cut_after_log_line(c.lines) == c.after_log_line);
        CHECK(lines_to_cut_after_data_record(c.lines) == c.after_record);
    }
}
