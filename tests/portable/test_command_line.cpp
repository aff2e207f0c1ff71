#include <doctest/doctest.h>

#include <string>
#include <variant>
#include <vector>

#include "app/command_line.h"

using Arguments = std::vector<std::string>;

TEST_CASE("accepted") {
    using M = CommandLine::Mode;
    struct Case {
        const char* name;
        Arguments arguments;
        M mode;
        std::string config;
    };
    const std::vector<Case> cases{
        {"nothing: the window", {}, M::window, "./config.json"},
        {"version", {"--version"}, M::version, "./config.json"},
        {"help", {"--help"}, M::help, "./config.json"},
        {"list ports", {"--list-ports"}, M::list_ports, "./config.json"},
        {"headless, default settings file", {"--headless"}, M::headless, "./config.json"},
        {"headless, settings file",
         {"--headless", "--config", "/etc/korvane/config.json"},
         M::headless,
         "/etc/korvane/config.json"},
        {"settings file first, = form",
         {"--config=court 1.json", "--headless"},
         M::headless,
         "court 1.json"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        const auto parsed = parse_command_line(c.arguments);
        REQUIRE(std::holds_alternative<CommandLine>(parsed));
        CHECK(std::get<CommandLine>(parsed).mode == c.mode);
        CHECK(std::get<CommandLine>(parsed).config_path == c.config);
    }
}

TEST_CASE("refused") {
    struct Case {
        const char* name;
        Arguments arguments;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"unknown option", {"--verbose"}, "未知选项: --verbose"},
        {"Qt's own option", {"-platform", "offscreen"}, "未知选项: -platform"},
        {"stray word", {"config.json"}, "多余的参数: config.json"},
        {"missing value", {"--headless", "--config"}, "--config 缺少文件路径"},
        {"empty value", {"--headless", "--config="}, "--config 的文件路径为空"},
        {"settings file twice",
         {"--headless", "--config", "a", "--config", "b"},
         "--config 只能给出一次"},
        {"settings file without headless",
         {"--config", "a.json"},
         "--config 只能与 --headless 一起使用"},
        {"two modes", {"--headless", "--version"}, "--version 不能与 --headless 同时使用"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        const auto parsed = parse_command_line(c.arguments);
        REQUIRE(std::holds_alternative<CommandLineError>(parsed));
        CHECK(std::get<CommandLineError>(parsed).reason == c.reason);
    }
}

TEST_CASE("usage names every option") {
    const std::string usage = usage_text();
    for (const char* option : {"--headless", "--config", "--list-ports", "--version", "--help"}) {
        INFO(std::string(option));
        CHECK(usage.find(option) != std::string::npos);
    }
}
