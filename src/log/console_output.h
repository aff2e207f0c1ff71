#pragma once

#include <string_view>

// Standard output as the console writer uses it. Writes the whole text, waiting as long as the
// console needs; false once it cannot take any more (its reader is gone, it was closed, or it
// never existed), which the writer takes as final.
bool write_to_standard_output(std::string_view text);

// Run on the writer thread before its first write.
void prepare_console_writer_thread();
