#pragma once

#include <optional>
#include <string>

// How headless was asked to run.
struct HeadlessStart {
    std::string config_path = "./config.json";
    // Named on the command line: then it must exist. The default file may be missing, which
    // means the defaults.
    bool config_given = false;
    // Record the console's chunks to this file from the start.
    std::optional<std::string> capture_path;
    // Leave the traces of each frame and each request out of the log, whatever the settings say.
    bool quiet = false;
    // The texts' language, over the settings file's "language".
    std::optional<std::string> language{};
};

// Runs the bridge without a window from the settings file until SIGINT or SIGTERM. Returns the
// process's exit code: 0 after a stop request, 1 when the settings file cannot be used (missing
// when named, unreadable, or holding a value outside a member's choices) or the web service
// cannot start. Needs no display: only Qt's core event loop runs.
int run_headless(int argc, char* argv[], const HeadlessStart& start);
