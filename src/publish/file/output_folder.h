#pragma once

#include <string>
#include <string_view>

// The folder the output file goes to for the output path entry's text: a leading "~/" (or "~"
// alone) is the home folder, as in a shell, where an operator expects it; without this a folder
// named "~" appears in the working directory. Any other text is used as typed.
std::string output_folder_in_use(std::string_view entry, std::string_view home);
