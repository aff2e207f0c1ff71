#pragma once

#include <string_view>

// Writes one line to standard output and flushes it, so a program reading the console through a
// pipe sees each line at once. Safe from any thread; lines never interleave.
void write_console_line(std::string_view line);
