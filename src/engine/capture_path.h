#pragma once

#include <string>

#include "shared/local_time.h"

// Where a recording started now goes: a file named after the time, in the output folder in use
// (created if need be), where the operator already looks for files. Throws std::exception.
std::string capture_path_in(const std::string& folder, WallClock::time_point now);
