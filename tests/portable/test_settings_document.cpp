#include <doctest/doctest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/settings_document.h"
#include "shared/line_break.h"

namespace {

// config.json is written with the platform's line breaks (CR LF on Windows).
const std::string kNl(kNativeLineBreak);

std::string optional_text(const std::optional<std::string>& value) {
    return value ? *value : "<missing>";
}

}  // namespace

TEST_CASE("renders exact bytes") {
    const SettingsValues values{"/dev/ttyUSB0 - USB Serial", "不带网口设备", "JSON",
                                "D:\\广播\\\"out\"", 8081};
    const std::string expected =
        "{" + kNl + "  \"port\": \"/dev/ttyUSB0 - USB Serial\"," + kNl +
        "  \"device\": \"不带网口设备\"," + kNl + "  \"format\": \"JSON\"," + kNl +
        "  \"path\": \"D:\\\\广播\\\\\\\"out\\\"\"," + kNl + "  \"web_port\": 8081" + kNl + "}";
    CHECK(render_settings(values) == expected);
}

TEST_CASE("control characters are escaped") {
    const SettingsValues values{"a\tb\x01", "", "", "", -3};
    const std::string text = render_settings(values);
    CHECK(text.find(R"("port": "a\tb\u0001")") != std::string::npos);
    CHECK(text.find(R"("web_port": -3)") != std::string::npos);
}

// Members beyond the five follow them in their order; a default configuration keeps its
// bytes, and members this version does not know survive a load and a save.
TEST_CASE("extra members follow the five") {
    SettingsValues values{"", "带网口设备", "XML", "./output", 8081};
    const std::string defaults = render_settings(values);
    set_extra_setting(values.extras, "auto_reconnect", true, true);
    CHECK(render_settings(values) == defaults);

    set_extra_setting(values.extras, "auto_reconnect", false, true);
    set_extra_setting(values.extras, "silence_alarm_s", 5, 3);
    values.extras["mqtt"] = {{"enabled", true}, {"url", "mqtt://127.0.0.1:1883"}};
    // The defaults without their last line break and "}".
    const std::string expected = defaults.substr(0, defaults.size() - kNl.size() - 1) + "," + kNl +
                                 "  \"auto_reconnect\": false," + kNl +
                                 "  \"silence_alarm_s\": 5," + kNl + "  \"mqtt\": {" + kNl +
                                 "    \"enabled\": true," + kNl +
                                 "    \"url\": \"mqtt://127.0.0.1:1883\"" + kNl + "  }" + kNl + "}";
    CHECK(render_settings(values) == expected);

    const LoadedSettings loaded = parse_settings(expected);
    CHECK(loaded.extras == values.extras);
    CHECK(extra_setting(loaded.extras, "silence_alarm_s", 3) == 5);
    CHECK(extra_setting(loaded.extras, "auto_reconnect", true) == false);
    CHECK(extra_setting(loaded.extras, "missing", 7) == 7);
    CHECK(extra_setting(loaded.extras, "mqtt", 7) == 7);  // of another type

    SettingsValues again{"", "带网口设备", "XML", "./output", 8081, loaded.extras};
    CHECK(render_settings(again) == expected);
    set_extra_setting(again.extras, "silence_alarm_s", 3, 3);
    CHECK(render_settings(again).find("silence_alarm_s") == std::string::npos);
}

TEST_CASE("invalid UTF-8 fails to render") {
    CHECK_THROWS_AS(render_settings({"\xFF", "", "", "", 1}), std::runtime_error);
}

TEST_CASE("parses members") {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> texts;  // port, device, format, path, web_port
    };
    const std::vector<Case> cases{
        {"all",
         R"({"port": "COM3 - USB", "device": "不带网口设备",
            "format": "CSV", "path": "./x", "web_port": 9000})",
         {"COM3 - USB", "不带网口设备", "CSV", "./x", "9000"}},
        {"some",
         R"({"format": "TXT"})",
         {"<missing>", "<missing>", "TXT", "<missing>", "<missing>"}},
        {"values that are not strings",
         R"({"port": 5, "device": true, "format": null, "path": [1, "a"],
                "web_port": "8082"})",
         {"5", "true", "null", "[1,\"a\"]", "8082"}},
        {"unknown members left to the extras",
         R"({"other": 1, "path": ""})",
         {"<missing>", "<missing>", "<missing>", "", "<missing>"}},
        {"CR LF line breaks",
         "{\r\n  \"web_port\": 8081\r\n}",
         {"<missing>", "<missing>", "<missing>", "<missing>", "8081"}},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        const LoadedSettings loaded = parse_settings(c.bytes);
        CHECK(std::vector<std::string>{optional_text(loaded.port), optional_text(loaded.device),
                                       optional_text(loaded.format), optional_text(loaded.path),
                                       optional_text(loaded.web_port)} == c.texts);
    }
}

TEST_CASE("rejects") {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"byte-order mark", "\xEF\xBB\xBF{\"format\": \"CSV\"}"},
        {"not JSON", "{\"format\": "},
        {"empty file", ""},
        {"array", "[1, 2]"},
        {"string", "\"x\""},
        {"nested 300,000 levels deep",
         "{\"push\": " + std::string(300000, '[') + std::string(300000, ']') + "}"},
        {"nested one level past the bound",
         "{\"push\": " + std::string(64, '[') + std::string(64, ']') + "}"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        CHECK_THROWS_AS(parse_settings(c.bytes), std::runtime_error);
    }
}

// Brackets inside strings are text, not nesting; the bound leaves room for any real settings.
TEST_CASE("nesting up to the bound parses") {
    const std::string deep = std::string(63, '[') + std::string(63, ']');
    const LoadedSettings loaded =
        parse_settings("{\"path\": \"" + std::string(500, '[') + "\\\"{\", \"x\": " + deep + "}");
    CHECK(loaded.path == std::string(500, '[') + "\"{");
    CHECK(loaded.extras.at("x").dump() == deep);
}

TEST_CASE("decimal integers") {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
        long long value;
    };
    const std::vector<Case> cases{
        {"plain", "8081", true, 8081},
        {"blanks around", "  8082\t", true, 8082},
        {"plus sign", "+80", true, 80},
        {"minus sign", "-1", true, -1},
        {"empty", "", false, 0},
        {"letters", "80a", false, 0},
        {"two signs", "+-5", false, 0},
        {"inner blank", "80 81", false, 0},
        {"decimal point", "80.0", false, 0},
        {"too large", "99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        if (c.valid)
            CHECK(static_cast<long long>(parse_decimal_integer(c.text)) == c.value);
        else
            CHECK_THROWS_AS(parse_decimal_integer(c.text), std::runtime_error);
    }
}
