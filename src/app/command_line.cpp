#include "app/command_line.h"

#include <optional>
#include <string_view>

namespace {

struct ModeOption {
    std::string_view name;
    CommandLine::Mode mode;
};

constexpr ModeOption kModeOptions[] = {
    {"--headless", CommandLine::Mode::headless},
    {"--version", CommandLine::Mode::version},
    {"--help", CommandLine::Mode::help},
    {"--list-ports", CommandLine::Mode::list_ports},
};

std::optional<CommandLine::Mode> mode_of(std::string_view argument) {
    for (const ModeOption& option : kModeOptions) {
        if (argument == option.name)
            return option.mode;
    }
    return std::nullopt;
}

}  // namespace

std::variant<CommandLine, CommandLineError> parse_command_line(
    const std::vector<std::string>& arguments) {
    CommandLine line;
    std::optional<std::string> mode_given;
    std::optional<std::string> config;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (const auto mode = mode_of(argument)) {
            if (mode_given)
                return CommandLineError{argument + " 不能与 " + *mode_given + " 同时使用"};
            mode_given = argument;
            line.mode = *mode;
        } else if (argument == "--config" || argument.starts_with("--config=")) {
            if (config)
                return CommandLineError{"--config 只能给出一次"};
            if (argument == "--config") {
                if (i + 1 >= arguments.size())
                    return CommandLineError{"--config 缺少文件路径"};
                config = arguments[++i];
            } else {
                config = argument.substr(std::string_view("--config=").size());
            }
            if (config->empty())
                return CommandLineError{"--config 的文件路径为空"};
        } else if (argument.starts_with("-")) {
            return CommandLineError{"未知选项: " + argument};
        } else {
            return CommandLineError{"多余的参数: " + argument};
        }
    }
    if (config) {
        if (line.mode != CommandLine::Mode::headless)
            return CommandLineError{"--config 只能与 --headless 一起使用"};
        line.config_path = *config;
    }
    return line;
}

std::string usage_text() {
    return R"(用法: korvane [选项]

不带选项时打开窗口。

选项:
  --headless           不打开窗口，按设置文件运行 (串口、输出文件、Web服务)
  --config PATH        --headless 使用的设置文件 (默认 ./config.json)
  --list-ports         列出串口，每行一个 ("{设备} - {描述}")
  --version            显示版本
  --help               显示本帮助

退出码: 0 正常结束, 1 启动失败, 2 命令行错误
)";
}
