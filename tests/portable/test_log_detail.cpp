/*
 * A table of sample log lines pins which ones is_trace_line takes for traces, and a second case
 * pins the texts that log_detail_from_text accepts. Both functions get plain strings and no other
 * input here, so the cases share no state and can run in any order.
 */
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "log/log_detail.h"

// The traces of each frame and each request are left out with "operator"; every line about
// connections, failures, settings and state changes stays.
TEST_CASE("trace lines") {
    struct Case {
        std::string message;
        bool trace;
    };
    // Near misses stand beside the traces: "读取 #12: ..." is one, but "读取串口数据时出错: ..." is not, so
    // matching on the first word alone would hide a read failure.
    const std::vector<Case> cases{
        {"读取 #12: 原始数据(6字节): 21 00 0A 00 00 10", true},
        {"解析数据数组: ['21', '00', '0A', '00', '00', '10']", true},
        {"解析结果 - 单节时间: 10:00.0, 进攻时间: 16.0", true},
        {"输出时间 - 单节时间: 10:00, 进攻时间: 17", true},
        {"获取到的时间数据: quarter=10:00, attack=17, status=33, interval=0", true},
        {"生成的JSON响应: {\"data\":[]}", true},
        {"尝试连接串口: /dev/ttyUSB0", false},
        {"成功连接到串口 /dev/ttyUSB0", false},
        {"串口读取线程已启动", false},
        {"串口读取线程已结束，共读取 12 次数据", false},
        {"读取串口数据时出错: 设备已断开", false},
        {"串口已 3 秒无数据", false},
        {"串口数据已恢复", false},
        {"数据解析失败: 数据格式不正确，至少需要6组数据，当前只有2组", false},
        {"处理请求时出错: 未知错误", false},
        {"丢弃不完整数据: 21 00", false},
        {"配置加载成功", false},
        {"加载配置时出错: 未知的设备类型: net", false},
        {"Web服务已启动，访问地址: http://127.0.0.1:8081/api/time", false},
        {"测试数据: 21 00 3B 09 00 17 04 AB CD", false},
        {"数据已输出到 ./output 目录，格式: XML", false},
        // Only the start names a trace.
        {"错误: 读取 #1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        INFO(c.message);
        CHECK(is_trace_line(c.message) == c.trace);
    }
}

TEST_CASE("settings texts") {
    CHECK(log_detail_from_text("full") == LogDetail::full);
    CHECK(log_detail_from_text("operator") == LogDetail::operator_view);
    // The match is case-sensitive, and a text that is not accepted gives an empty optional rather
    // than a default, so the fallback is up to the caller.
    CHECK_FALSE(log_detail_from_text("Operator").has_value());
    CHECK_FALSE(log_detail_from_text("").has_value());
}
