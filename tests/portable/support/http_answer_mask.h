#pragma once

#include <regex>
#include <string>

// The Date value of an answer, the one part that varies, checked for its form and masked as "*".
inline std::string mask_date(const std::string& answer) {
    static const std::regex date(
        "\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n");
    return std::regex_replace(answer, date, "\r\nDate: *\r\n");
}
