#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

// What the program was asked to do by its command line.
struct CommandLine {
    enum class Mode { window, headless, version, help, list_ports, decode };
    Mode mode = Mode::window;
    // The settings file the window or headless runs from, and whether --config named it (a
    // file named there must exist for headless; the default one may be missing).
    std::string config_path = "./config.json";
    bool config_given = false;
    // --quiet: the log leaves out the traces of each frame and each request.
    bool quiet = false;
    // Headless: record the console's chunks to this file.
    std::optional<std::string> capture_path;
    // Decode: the recording, and the device type to decode it as (the recording's own when none).
    std::string decode_path;
    std::optional<std::string> device_type;
    // --language: the texts' language for this run, over the settings file's.
    std::optional<std::string> language;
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

// The value of --language among the arguments, before they are parsed: the errors of the
// command line are already in that language.
std::optional<std::string> language_option(const std::vector<std::string>& arguments);

// "net" and "serial" (or the Chinese names) as the device type texts; nothing for any other.
std::optional<std::string> device_type_from_option(const std::string& value);
