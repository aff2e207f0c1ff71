#pragma once

#include <string_view>

// Removes white space from both ends: ASCII white space and the Unicode spaces an input method
// may type (the ideographic space above all).
std::string_view trim_whitespace(std::string_view text);
