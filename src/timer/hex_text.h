#pragma once

#include <string>
#include <string_view>

// Bytes as upper-case hex pairs joined by single blanks: 0x21 0x00 0x3B gives "21 00 3B".
std::string hex_text(std::string_view bytes);
