#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/run_settings.h"
#include "settings/settings_document.h"
#include "settings/settings_errors.h"
#include "settings/web_bind_settings.h"

namespace {

std::string error_text(const std::optional<std::string>& error) {
    return error ? *error : "<none>";
}

}  // namespace

TEST_CASE("one member's value") {
    struct Case {
        const char* member;
        std::string value;
        std::string error;
    };
    const std::vector<Case> cases{
        {"device", "带网口设备", "<none>"},
        {"device", "不带网口设备", "<none>"},
        {"device", "net", "未知的设备类型: net"},
        {"device", "", "未知的设备类型: "},
        {"device", " 带网口设备", "未知的设备类型:  带网口设备"},
        {"format", "XML", "<none>"},
        {"format", "CSV", "<none>"},
        {"format", "TXT", "<none>"},
        {"format", "JSON", "<none>"},
        {"format", "json", "未知的输出格式: json"},
        {"format", "YAML", "未知的输出格式: YAML"},
        {"log_detail", "full", "<none>"},
        {"log_detail", "operator", "<none>"},
        {"log_detail", "quiet", "未知的日志详细程度: quiet"},
        {"log_detail", "Operator", "未知的日志详细程度: Operator"},
        {"stale_output", "blank", "<none>"},
        {"stale_output", "hide", "未知的无数据时输出方式: hide"},
        // Members without fixed choices are no business of this check.
        {"port", "anything", "<none>"},
        {"path", "", "<none>"},
        {"court", "一号场", "<none>"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.member) + " = '" + c.value + "'";
        INFO(name);
        CHECK(error_text(settings_value_error(c.member, c.value)) == c.error);
    }
}

TEST_CASE("a file's members") {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<SettingsError> errors;
    };
    const std::vector<Case> cases{
        {"empty object", "{}", {}},
        {"the defaults",
         R"({"port": "", "device": "带网口设备", "format": "XML", "path": "./output",
             "web_port": 8081})",
         {}},
        {"every choice member set well",
         R"({"device": "不带网口设备", "format": "JSON", "log_detail": "operator"})",
         {}},
        {"device by its option's name",
         R"({"device": "net"})",
         {{"device", "未知的设备类型: net"}}},
        {"format in lower case", R"({"format": "csv"})", {{"format", "未知的输出格式: csv"}}},
        {"a value of another type shows as JSON",
         R"({"device": 1, "log_detail": true})",
         {{"device", "未知的设备类型: 1"}, {"log_detail", "未知的日志详细程度: true"}}},
        {"null is no choice", R"({"format": null})", {{"format", "未知的输出格式: null"}}},
        {"several, in the order members are written",
         R"({"log_detail": "debug", "format": "PDF", "device": "serial"})",
         {{"device", "未知的设备类型: serial"},
          {"format", "未知的输出格式: PDF"},
          {"log_detail", "未知的日志详细程度: debug"}}},
        {"unknown members are kept, not refused", R"({"court": "一号场", "future": [1]})", {}},
        {"a backup port by name or address", R"({"backup_port": "tcp://10.0.0.2:4001"})", {}},
        {"a backup port that is not text",
         R"({"backup_port": 8})",
         {{"backup_port", "备用串口应为文本: 8"}}},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        CHECK(settings_errors(parse_settings(c.bytes)) == c.errors);
    }
}

TEST_CASE("run settings") {
    struct Case {
        const char* name;
        std::string bytes;
        bool auto_start;
        LogDetail log_detail;
    };
    const std::vector<Case> cases{
        {"defaults", "{}", false, LogDetail::full},
        {"both set", R"({"auto_start": true, "log_detail": "operator"})", true,
         LogDetail::operator_view},
        {"full said aloud", R"({"log_detail": "full"})", false, LogDetail::full},
        {"auto_start not a truth value", R"({"auto_start": "yes"})", false, LogDetail::full},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        const RunSettings settings = run_settings(parse_settings(c.bytes).extras);
        CHECK(settings.auto_start == c.auto_start);
        CHECK(settings.log_detail == c.log_detail);
    }
}

// "auto_start" is written only while true: a file of defaults keeps its bytes.
TEST_CASE("auto_start is written only when true") {
    SettingsValues values{"", "带网口设备", "XML", "./output", 8081};
    const std::string defaults = render_settings(values);
    set_auto_start_setting(values.extras, true);
    CHECK(render_settings(values).find("\"auto_start\": true") != std::string::npos);
    set_auto_start_setting(values.extras, false);
    CHECK(render_settings(values) == defaults);
}

TEST_CASE("web bind") {
    struct Case {
        std::string json;  // the member's value
        std::string error;
        std::string address;  // what the service is bound to; empty: every address
    };
    const std::vector<Case> cases{
        {R"("127.0.0.1")", "<none>", "127.0.0.1"},
        {R"("192.168.1.20")", "<none>", "192.168.1.20"},
        {R"("0.0.0.0")", "<none>", ""},
        {R"("255.255.255.255")", "<none>", "255.255.255.255"},
        {R"("localhost")", "无效的Web服务监听地址: localhost", ""},
        {R"("127.0.0")", "无效的Web服务监听地址: 127.0.0", ""},
        {R"("127.0.0.1.5")", "无效的Web服务监听地址: 127.0.0.1.5", ""},
        {R"("256.0.0.1")", "无效的Web服务监听地址: 256.0.0.1", ""},
        {R"("127.0.0.01")", "无效的Web服务监听地址: 127.0.0.01", ""},
        {R"(" 127.0.0.1")", "无效的Web服务监听地址:  127.0.0.1", ""},
        {R"("::1")", "无效的Web服务监听地址: ::1", ""},
        {R"("")", "无效的Web服务监听地址: ", ""},
        {R"(2130706433)", "无效的Web服务监听地址: 2130706433", ""},
    };
    for (const Case& c : cases) {
        CAPTURE(c.json);
        const LoadedSettings loaded = parse_settings(R"({"web_bind": )" + c.json + "}");
        const std::vector<SettingsError> errors = settings_errors(loaded);
        CHECK(error_text(errors.empty() ? std::nullopt : std::optional(errors.front().message)) ==
              c.error);
        CHECK(web_bind_setting(loaded.extras) == c.address);
    }
}
