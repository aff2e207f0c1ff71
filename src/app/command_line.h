#pragma once

#include <string>
#include <variant>
#include <vector>

// What the program was asked to do by its command line.
struct CommandLine {
    enum class Mode { window, headless, version, help, list_ports };
    Mode mode = Mode::window;
    // The settings file headless runs from; the window always uses config.json in the working
    // directory.
    std::string config_path = "./config.json";
};

// Why the command line cannot be run, in one line.
struct CommandLineError {
    std::string reason;
};

// The arguments after the program's name.
std::variant<CommandLine, CommandLineError> parse_command_line(
    const std::vector<std::string>& arguments);

// The usage text of --help (and, after a bad command line, of standard error).
std::string usage_text();
