#include <doctest/doctest.h>

#include "publish/http/control_refusal_log.h"
#include "publish/http/request_origin.h"
#include "settings/settings_member_check.h"

using namespace std::chrono_literals;

// Once per address and minute: a guessing client is heard, and heard again a minute on.
TEST_CASE("refusals are logged once per address and minute") {
    ControlRefusalLog log;
    const auto t0 = ControlRefusalLog::SteadyClock::time_point{} + 1h;
    CHECK(log.should_log("192.0.2.7", t0));
    CHECK_FALSE(log.should_log("192.0.2.7", t0 + 1s));
    CHECK(log.should_log("192.0.2.8", t0 + 2s));
    CHECK_FALSE(log.should_log("192.0.2.7", t0 + 59s));
    CHECK(log.should_log("192.0.2.7", t0 + 60s));
    CHECK_FALSE(log.should_log("192.0.2.8", t0 + 61s));
    CHECK(log.should_log("192.0.2.8", t0 + 62s));
}

// Secrets at any depth are shown only as set; everything else as it is.
TEST_CASE("settings are shown without their secrets") {
    const auto document = nlohmann::ordered_json::parse(R"({
        "format": "CSV", "control_token_file": "/etc/korvane/token",
        "mqtt": {"url": "mqtt://b", "password": "hush", "password_file": "/etc/p"},
        "push": [{"type": "obs", "name": "o", "password": null}]})");
    const auto shown = settings_without_secrets(document);
    CHECK(shown.dump() ==
          R"({"format":"CSV","control_token_file":{"set":true},)"
          R"("mqtt":{"url":"mqtt://b","password":{"set":true},"password_file":"/etc/p"},)"
          R"("push":[{"type":"obs","name":"o","password":{"set":false}}]})");
}

TEST_CASE("a member's value is checked as the window checks it") {
    struct Case {
        const char* member;
        const char* value;
        const char* error;  // empty: usable
    };
    const Case cases[] = {
        {"format", R"("JSON")", ""},
        {"format", R"("json")", "未知的输出格式: json"},
        {"device", R"("不带网口设备")", ""},
        {"web_port", "8082", ""},
        {"web_port", "0", "端口必须在 1 到 65535 之间: 0"},
        {"web_port", "8082.5", "设置项 web_port 必须是整数"},
        {"auto_start", "true", ""},
        {"auto_start", "1", "设置项 auto_start 必须是 true 或 false"},
        {"silence_alarm_s", "0", ""},
        {"log_detail", R"("operator")", ""},
        {"mqtt", R"({"url": "mqtt://127.0.0.1:1883"})", ""},
        {"mqtt", R"({"prefix": "x"})", "MQTT设置缺少 url"},
        {"push", "[]", ""},
        {"push", "{}", "设置无效: push: 必须是一个数组"},
        {"control_token_file", R"("/x")", "控制令牌文件只能在配置文件中修改"},
        {"web_bind", R"("127.0.0.1")", ""},
        {"web_bind", R"("localhost")", "无效的Web服务监听地址: localhost"},
        {"web_bind", "2130706433", "设置项 web_bind 必须是文字"},
        {"nonsense", "1", "未知的设置项: nonsense"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.member);
        CAPTURE(c.value);
        const auto error = settings_member_error(c.member, nlohmann::ordered_json::parse(c.value));
        CHECK(error.value_or("") == std::string(c.error));
    }
}

// The control paths take a browser's request only from a page of the box, under a name of the
// box: another site's page, or the attacker's own name pointed at the box, is refused.
TEST_CASE("a control request comes from the box itself") {
    const std::vector<std::string> own = own_host_names("Court1");
    struct Case {
        const char* host;
        const char* origin;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1:8082", "", true},      // a script or a button panel: no Origin
        {"", "", true},                    // no Host: names no other site
        {"192.0.2.40:8082", "", true},     // an address
        {"[::1]:8082", "", true},          // an IPv6 address
        {"localhost:8082", "", true},      //
        {"court1:8082", "", true},         // the box's name, any case
        {"COURT1.local:8082", "", true},   // and on the local network
        {"court1.:8082", "", true},        // a trailing dot
        {"evil.example:8082", "", false},  // rebinding: another name pointed at the box
        {"court1.evil.example:8082", "", false},
        {"192.0.2.400:8082", "", false},                    // no address
        {"127.0.0.1:8082", "http://127.0.0.1:8082", true},  // the console page
        {"court1:8082", "http://Court1:8082", true},
        {"127.0.0.1:8082", "http://evil.example", false},    // another site's page
        {"127.0.0.1:8082", "http://127.0.0.1:9000", false},  // another port's page
        {"127.0.0.1:8082", "null", false},                   // a sandboxed page, a file
        {"evil.example:8082", "http://evil.example:8082", false},
        {"", "http://127.0.0.1:8082", false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.host);
        CAPTURE(c.origin);
        CHECK(request_is_from_this_box(c.host, c.origin, own) == c.allowed);
    }
    CHECK(own_host_names("localhost") == std::vector<std::string>{"localhost"});
    CHECK(own_host_names("box.venue.lan") ==
          std::vector<std::string>{"localhost", "box.venue.lan"});
}
