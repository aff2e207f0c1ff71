#pragma once

#include <optional>
#include <string>

// Runs the bridge without a window from the settings file until SIGINT or SIGTERM. Returns the
// process's exit code: 0 after a stop request, 1 when the settings file cannot be used or the
// web service cannot start. Needs no display: only Qt's core event loop runs.
// With a capture path, the console's chunks are recorded to that file from the start.
int run_headless(int argc, char* argv[], const std::string& config_path,
                 const std::optional<std::string>& capture_path = std::nullopt);
