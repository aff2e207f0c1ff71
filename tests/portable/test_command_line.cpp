/*
 * Feeds argument lists to parse_command_line and checks which side of the returned variant comes
 * back: a CommandLine with the chosen mode and options, or a CommandLineError with the reason
 * shown to the user. The lists leave out the program's name, so an empty one is a plain start. The
 * cases share no state and can run in any order. A last test holds the usage text to the options
 * the parser knows.
 */
#include <doctest/doctest.h>

#include <optional>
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
        // The default path is filled in either way, so this flag is what tells a path the user
        // gave from the default.
        bool config_given = false;
        bool quiet = false;
    };
    // Options may precede the mode they belong to, and a value may follow as its own word or after
    // `=`. Spaces inside an argument are kept: "court 1.json" is one path.
    const std::vector<Case> cases{
        {"nothing: the window", {}, M::window, "./config.json"},
        {"version", {"--version"}, M::version, "./config.json"},
        {"help", {"--help"}, M::help, "./config.json"},
        {"list ports", {"--list-ports"}, M::list_ports, "./config.json"},
        {"headless, default settings file", {"--headless"}, M::headless, "./config.json"},
        {"headless, settings file",
         {"--headless", "--config", "/etc/korvane/config.json"},
         M::headless,
         "/etc/korvane/config.json",
         true},
        {"headless with a recording",
         {"--headless", "--capture", "game.kcap"},
         M::headless,
         "./config.json"},
        {"decode", {"--decode", "game.kcap"}, M::decode, "./config.json"},
        {"settings file first, = form",
         {"--config=court 1.json", "--headless"},
         M::headless,
         "court 1.json",
         true},
        {"window with its own settings file",
         {"--config", "court2.json"},
         M::window,
         "court2.json",
         true},
        {"window, quiet", {"--quiet"}, M::window, "./config.json", false, true},
        {"headless, quiet, settings file",
         {"--quiet", "--headless", "--config=a.json"},
         M::headless,
         "a.json",
         true,
         true},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        const auto parsed = parse_command_line(c.arguments);
        // Stops the case on a refusal, as the std::get below would throw.
        REQUIRE(std::holds_alternative<CommandLine>(parsed));
        const CommandLine& line = std::get<CommandLine>(parsed);
        CHECK(line.mode == c.mode);
        CHECK(line.config_path == c.config);
        CHECK(line.config_given == c.config_given);
        CHECK(line.quiet == c.quiet);
    }
}

TEST_CASE("refused") {
    struct Case {
        const char* name;
        Arguments arguments;
        std::string reason;
    };
    // The texts are compared exactly, so a changed wording must be changed here too. A missing
    // value and an empty one (`--config=`) have different reasons. With two modes, the later one
    // is named first: `--headless --version` complains about --version.
    const std::vector<Case> cases{
        {"unknown option", {"--verbose"}, "未知选项: --verbose"},
        {"Qt's own option", {"-platform", "offscreen"}, "未知选项: -platform"},
        {"stray word", {"config.json"}, "多余的参数: config.json"},
        {"missing value", {"--headless", "--config"}, "--config 缺少文件路径"},
        {"empty value", {"--headless", "--config="}, "--config 的文件路径为空"},
        {"settings file twice",
         {"--headless", "--config", "a", "--config", "b"},
         "--config 只能给出一次"},
        {"settings file with decode",
         {"--decode", "a.kcap", "--config", "a.json"},
         "--config 不能与 --decode 一起使用"},
        {"quiet with version", {"--version", "--quiet"}, "--quiet 不能与 --version 一起使用"},
        {"quiet twice", {"--quiet", "--quiet"}, "--quiet 只能给出一次"},
        {"quiet takes no value", {"--quiet=yes"}, "未知选项: --quiet=yes"},
        {"recording without headless",
         {"--capture", "x.kcap"},
         "--capture 只能与 --headless 一起使用"},
        {"decode without a file", {"--decode"}, "--decode 缺少文件路径"},
        {"device type without decode",
         {"--headless", "--device-type", "net"},
         "--device-type 只能与 --decode 一起使用"},
        {"unknown device type",
         {"--decode", "a.kcap", "--device-type", "usb"},
         "--device-type 只能是 net 或 serial: usb"},
        {"two modes", {"--headless", "--version"}, "--version 不能与 --headless 同时使用"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        const auto parsed = parse_command_line(c.arguments);
        // Accepting the list is a failure in itself, before any text is compared.
        REQUIRE(std::holds_alternative<CommandLineError>(parsed));
        CHECK(std::get<CommandLineError>(parsed).reason == c.reason);
    }
}

TEST_CASE("decode options") {
    // The device type stands before --decode, so whether the two belong together can be judged
    // only once the whole list is read.
    const auto parsed =
        parse_command_line({"--device-type=serial", "--decode", "/tmp/game 1.kcap"});
    REQUIRE(std::holds_alternative<CommandLine>(parsed));
    const CommandLine& line = std::get<CommandLine>(parsed);
    CHECK(line.decode_path == "/tmp/game 1.kcap");
    // The short word `serial` is turned into the full device type text, the form decode_groups
    // takes.
    CHECK(line.device_type == std::optional<std::string>("不带网口设备"));
    const auto headless = parse_command_line({"--headless", "--capture=c.kcap"});
    REQUIRE(std::holds_alternative<CommandLine>(headless));
    // An optional is compared with an optional, so an absent path fails the check instead of being
    // read.
    CHECK(std::get<CommandLine>(headless).capture_path == std::optional<std::string>("c.kcap"));
}

TEST_CASE("usage names every option") {
    const std::string usage = usage_text();
    // Kept by hand: a new option has to be added here to be covered. The search is for a
    // substring, so `--config` would also be found inside a longer option name.
    for (const char* option : {"--headless", "--config", "--capture", "--decode", "--device-type",
                               "--quiet", "--list-ports", "--version", "--help"}) {
        INFO(std::string(option));
        CHECK(usage.find(option) != std::string::npos);
    }
}
