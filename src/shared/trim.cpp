#include "shared/trim.h"

namespace {

// Length of the white-space character that ends at the back / starts at the front of the text,
// or 0. Covers ASCII white space and the Unicode spaces an input method may type (U+3000 above
// all).
std::size_t leading_space_length(std::string_view s) {
    if (s.empty())
        return 0;
    const auto c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F))
        return 1;
    auto starts = [&](std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; };
    if (starts("\xC2\x85") || starts("\xC2\xA0"))
        return 2;
    if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") ||
        starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80"))
        return 3;
    if (s.size() >= 3 && starts("\xE2\x80") && static_cast<unsigned char>(s[2]) >= 0x80 &&
        static_cast<unsigned char>(s[2]) <= 0x8A)
        return 3;  // U+2000..U+200A
    return 0;
}

std::size_t trailing_space_length(std::string_view s) {
    for (std::size_t len : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        if (s.size() >= len && leading_space_length(s.substr(s.size() - len)) == len)
            return len;
    }
    return 0;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
    while (std::size_t n = leading_space_length(text))
        text.remove_prefix(n);
    while (std::size_t n = trailing_space_length(text))
        text.remove_suffix(n);
    return text;
}
