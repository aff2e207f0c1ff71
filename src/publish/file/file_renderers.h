#pragma once

#include <string>
#include <string_view>

#include "shared/line_break.h"
#include "shared/output_record.h"

// The bytes of the output data file in each format, as graphics software expects them. Pure:
// the record in, the file's whole content out (UTF-8, no byte-order mark).

std::string render_xml(const OutputRecord& record);
std::string render_csv(const OutputRecord& record);
std::string render_txt(const OutputRecord& record);
// Throws nlohmann::json::exception if a value is not valid UTF-8.
std::string render_json(const OutputRecord& record);

// The formats the output file can take, by the text of the format list. A format text that is
// not among them selects no writer.
struct OutputFormat {
    std::string_view name;
    std::string_view extension;
    std::string (*render)(const OutputRecord&);
};
const OutputFormat* find_output_format(std::string_view name);
