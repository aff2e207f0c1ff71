#pragma once

#include <string>
#include <string_view>

// The platform's own line break, used by the settings file and the XML, TXT and JSON output
// files (the CSV file always uses CR LF).
#ifdef _WIN32
inline constexpr std::string_view kNativeLineBreak = "\r\n";
#else
inline constexpr std::string_view kNativeLineBreak = "\n";
#endif

// Text written with "\n" between lines, as a JSON dump is, turned to the platform's line breaks.
inline std::string with_native_line_breaks(std::string text) {
    if constexpr (kNativeLineBreak == "\n") {
        return text;
    } else {
        std::string out;
        out.reserve(text.size() + 8);
        for (const char c : text) {
            if (c == '\n')
                out += kNativeLineBreak;
            else
                out += c;
        }
        return out;
    }
}
