#pragma once

#include <string>
#include <string_view>

// Windows's wide-character calls take and give UTF-16; the rest of the program speaks UTF-8.
std::wstring utf8_to_wide(std::string_view utf8);
std::string wide_to_utf8(std::wstring_view wide);
