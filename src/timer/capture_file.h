#pragma once

#include <string>

#include "timer/capture_format.h"

// Reads a recording from its file. Throws CaptureFormatError when the file is not a recording,
// std::runtime_error when it cannot be read.
Capture read_capture_file(const std::string& path);
