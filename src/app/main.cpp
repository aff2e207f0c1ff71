#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/korvane_app.h"
#include "engine/headless.h"
#include "log/console.h"
#include "shared/version.h"
#include "text/operator_text.h"
#include "timer/capture_decode.h"
#include "timer/capture_file.h"
#include "timer/serial_port_list.h"
#include "timer/serial_port_text.h"

namespace {

constexpr int kBadCommandLine = 2;

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Decodes a recording offline: CSV on standard output, unreadable lines on standard error.
int run_decode(const CommandLine& command) {
    try {
        const Capture capture = read_capture_file(command.decode_path);
        for (const std::string& warning : capture.warnings)
            std::fprintf(stderr, "korvane: %s\n", warning.c_str());
        const std::string device = command.device_type             ? *command.device_type
                                   : capture.header.device.empty() ? "带网口设备"
                                                                   : capture.header.device;
        print(decode_capture_csv(capture, device));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane: %s: %s\n", command.decode_path.c_str(), e.what());
        return 1;
    }
}

int run_window(int argc, char* argv[], const CommandLine& command) {
    QApplication application(argc, argv);
    QWidget root;
    WindowStart start;
    if (command.config_given)
        start.settings_path = command.config_path;
    start.quiet = command.quiet;
    start.language = command.language;
    KorvaneApp app(&root, start);
    root.show();
    return application.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    attach_to_parent_console();
    ignore_broken_pipe_signal();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // The core's texts only: the window and headless choose Qt's side with their application.
    if (const std::optional<std::string> language = language_option(arguments))
        set_text_language(*language);
    const auto parsed = parse_command_line(arguments);
    if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
        std::fprintf(stderr, "korvane: %s\n\n%s", error->reason.c_str(), usage_text().c_str());
        return kBadCommandLine;
    }
    const CommandLine& command = std::get<CommandLine>(parsed);
    switch (command.mode) {
        case CommandLine::Mode::version:
            print("Korvane " + std::string(kKorvaneVersion) + "\n");
            return 0;
        case CommandLine::Mode::help:
            print(usage_text());
            return 0;
        case CommandLine::Mode::list_ports:
            for (const std::string& entry : serial_port_entries())
                print(serial_port_list_line(entry) + "\n");
            return 0;
        case CommandLine::Mode::headless:
            return run_headless(argc, argv,
                                {.config_path = command.config_path,
                                 .config_given = command.config_given,
                                 .capture_path = command.capture_path,
                                 .quiet = command.quiet,
                                 .language = command.language});
        case CommandLine::Mode::decode:
            return run_decode(command);
        case CommandLine::Mode::window:
            break;
    }
    // Qt's own options are not taken: the window has none.
    int qt_argc = 1;
    return run_window(qt_argc, argv, command);
}
