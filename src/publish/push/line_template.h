#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "publish/push/push_values.h"

// A line for receivers that take fixed text (XPression's DataLinq, a ticker): literal text with
// {name} for a value and {name:N} for a value right-aligned in N characters; {{ and }} are the
// braces themselves. A value longer than its width is sent whole: cutting "12:00" to "2:00"
// would put a wrong clock on air, a longer line only shifts the receiver's columns.
struct LineTemplate {
    struct Part {
        std::string literal;  // before the value
        std::string source;   // empty: literal only (the end of the line)
        std::size_t width = 0;
    };
    std::vector<Part> parts;
};

struct LineTemplateParse {
    LineTemplate line;
    std::string error;  // empty when the template can be used
};

LineTemplateParse parse_line_template(std::string_view text);

std::string render_line(const LineTemplate& line, const PushValues& values);
