#pragma once

#include <string>
#include <string_view>

#include "shared/output_record.h"

// The bytes of the output data file in each format, as graphics software expects them. Pure:
// the record in, the file's whole content out (UTF-8, no byte-order mark).

// The platform's own line break, used by the XML, TXT and JSON files; the CSV file always uses
// CR LF.
#ifdef _WIN32
inline constexpr std::string_view kNativeLineBreak = "\r\n";
#else
inline constexpr std::string_view kNativeLineBreak = "\n";
#endif

std::string render_xml(const OutputRecord& record);
std::string render_csv(const OutputRecord& record);
std::string render_txt(const OutputRecord& record);
// Throws nlohmann::json::exception if a value is not valid UTF-8.
std::string render_json(const OutputRecord& record);
