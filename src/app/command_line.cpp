#include "app/command_line.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "text/operator_text.h"

namespace {

struct ModeOption {
    std::string_view name;
    CommandLine::Mode mode;
};

constexpr ModeOption kModeOptions[] = {
    {"--headless", CommandLine::Mode::headless}, {"--version", CommandLine::Mode::version},
    {"--help", CommandLine::Mode::help},         {"--list-ports", CommandLine::Mode::list_ports},
    {"--decode", CommandLine::Mode::decode},
};

// The options beyond the modes, and the modes each may go with.
struct ValueOption {
    std::string_view name;
    std::initializer_list<CommandLine::Mode> modes;
    std::string_view value_noun;  // empty: a switch without a value
};

const ValueOption kValueOptions[] = {
    {"--config",
     {CommandLine::Mode::window, CommandLine::Mode::headless},
     KORVANE_TEXT_NOOP("CommandLine", "文件路径")},
    {"--capture", {CommandLine::Mode::headless}, KORVANE_TEXT_NOOP("CommandLine", "文件路径")},
    {"--device-type", {CommandLine::Mode::decode}, KORVANE_TEXT_NOOP("CommandLine", "取值")},
    {"--quiet", {CommandLine::Mode::window, CommandLine::Mode::headless}, ""},
    {"--language",
     {CommandLine::Mode::window, CommandLine::Mode::headless, CommandLine::Mode::help,
      CommandLine::Mode::decode},
     KORVANE_TEXT_NOOP("CommandLine", "语言代码")},
};

bool goes_with(const ValueOption& option, CommandLine::Mode mode) {
    return std::find(option.modes.begin(), option.modes.end(), mode) != option.modes.end();
}

const ModeOption* mode_option(std::string_view argument) {
    for (const ModeOption& option : kModeOptions) {
        if (argument == option.name)
            return &option;
    }
    return nullptr;
}

// The option the argument names ("--config" or "--config=..."), if any.
const ValueOption* value_option(std::string_view argument) {
    for (const ValueOption& option : kValueOptions) {
        if (argument == option.name ||
            (!option.value_noun.empty() && argument.starts_with(option.name) &&
             argument.size() > option.name.size() && argument[option.name.size()] == '='))
            return &option;
    }
    return nullptr;
}

std::string noun(const ValueOption& option) {
    return korvane_text("CommandLine", std::string(option.value_noun).c_str());
}

std::string_view name_of(CommandLine::Mode mode) {
    for (const ModeOption& option : kModeOptions) {
        if (option.mode == mode)
            return option.name;
    }
    return "";
}

}  // namespace

std::optional<std::string> device_type_from_option(const std::string& value) {
    if (value == "net" || value == "带网口设备")
        return std::string("带网口设备");
    if (value == "serial" || value == "不带网口设备")
        return std::string("不带网口设备");
    return std::nullopt;
}

std::variant<CommandLine, CommandLineError> parse_command_line(
    const std::vector<std::string>& arguments) {
    CommandLine line;
    std::optional<std::string> mode_given;
    struct Given {
        const ValueOption* option;
        std::string value;
    };
    std::vector<Given> values;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (const ModeOption* mode = mode_option(argument)) {
            if (mode_given)
                return CommandLineError{
                    fill_text(korvane_text("CommandLine", "{1} 不能与 {2} 同时使用"),
                              {argument, *mode_given})};
            mode_given = argument;
            line.mode = mode->mode;
            if (mode->mode == CommandLine::Mode::decode) {
                if (i + 1 >= arguments.size())
                    return CommandLineError{korvane_text("CommandLine", "--decode 缺少文件路径")};
                line.decode_path = arguments[++i];
            }
        } else if (const ValueOption* option = value_option(argument)) {
            const std::string name(option->name);
            for (const Given& g : values) {
                if (g.option == option)
                    return CommandLineError{
                        fill_text(korvane_text("CommandLine", "{1} 只能给出一次"), {name})};
            }
            std::string value;
            if (option->value_noun.empty()) {
                values.push_back({option, value});
                continue;
            }
            if (argument == name) {
                if (i + 1 >= arguments.size())
                    return CommandLineError{fill_text(korvane_text("CommandLine", "{1} 缺少{2}"),
                                                      {name, noun(*option)})};
                value = arguments[++i];
            } else {
                value = argument.substr(name.size() + 1);
            }
            if (value.empty())
                return CommandLineError{
                    fill_text(korvane_text("CommandLine", "{1} 的{2}为空"), {name, noun(*option)})};
            values.push_back({option, value});
        } else if (argument.starts_with("-")) {
            return CommandLineError{korvane_text("CommandLine", "未知选项: ") + argument};
        } else {
            return CommandLineError{korvane_text("CommandLine", "多余的参数: ") + argument};
        }
    }
    for (const Given& g : values) {
        const std::string name(g.option->name);
        if (!goes_with(*g.option, line.mode)) {
            // An option of one mode names it; one of several names the mode it cannot go with.
            if (g.option->modes.size() == 1) {
                return CommandLineError{
                    fill_text(korvane_text("CommandLine", "{1} 只能与 {2} 一起使用"),
                              {name, std::string(name_of(*g.option->modes.begin()))})};
            }
            return CommandLineError{
                fill_text(korvane_text("CommandLine", "{1} 不能与 {2} 一起使用"),
                          {name, std::string(name_of(line.mode))})};
        }
        if (name == "--config") {
            line.config_path = g.value;
            line.config_given = true;
        } else if (name == "--quiet") {
            line.quiet = true;
        } else if (name == "--capture") {
            line.capture_path = g.value;
        } else if (name == "--device-type") {
            line.device_type = device_type_from_option(g.value);
            if (!line.device_type)
                return CommandLineError{
                    korvane_text("CommandLine", "--device-type 只能是 net 或 serial: ") + g.value};
        } else if (name == "--language") {
            if (!is_text_language(g.value)) {
                std::string choices;
                for (const std::string& code : text_languages())
                    choices += (choices.empty() ? "" : ", ") + code;
                return CommandLineError{
                    fill_text(korvane_text("CommandLine", "--language 只能是 {1}: "), {choices}) +
                    g.value};
            }
            line.language = g.value;
        }
    }
    return line;
}

std::string usage_text() {
    return korvane_text("CommandLine", R"(用法: korvane [选项]

不带选项时打开窗口。

选项:
  --headless           不打开窗口，按设置文件运行 (串口、输出文件、Web服务)
  --config PATH        窗口或 --headless 使用的设置文件 (默认 ./config.json)；
                       --headless 时文件必须存在
  --quiet              日志中不写每帧和每个请求的记录 (同设置 "log_detail": "operator")
  --capture PATH       --headless 时把串口收到的数据录制到文件 (.kcap)
  --decode PATH        离线解析录制文件，按 CSV 输出会上播的帧，及其余数据未发布的原因
  --device-type TYPE   --decode 使用的设备类型: net (带网口设备) 或 serial (不带网口设备)；
                       默认取录制文件中的设备类型
  --language CODE      窗口、--headless、--help 和 --decode 使用的语言: zh_CN (中文) 或 en
                       (英文)；默认取设置 "language"
  --list-ports         列出串口，每行一个 ("{设备} - {描述}")
  --version            显示版本
  --help               显示本帮助

退出码: 0 正常结束, 1 启动失败 (或 --decode 的文件不是录制文件), 2 命令行错误
)");
}

std::optional<std::string> language_option(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--language" && i + 1 < arguments.size())
            return arguments[i + 1];
        if (arguments[i].starts_with("--language="))
            return arguments[i].substr(std::string_view("--language=").size());
    }
    return std::nullopt;
}
