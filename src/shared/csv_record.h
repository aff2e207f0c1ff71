#pragma once

#include <span>
#include <string>
#include <string_view>

// One CSV record as the output file writes it: fields separated by commas, a field quoted only
// when it holds a comma, a double quote, CR or LF (a quote inside doubled), the record ended by
// CR LF whatever the platform.
void append_csv_record(std::string& out, std::span<const std::string_view> fields);
