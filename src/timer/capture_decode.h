#pragma once

#include <string>
#include <string_view>

#include "timer/capture_format.h"

// A recording decoded offline, chunk by chunk, with the decoder the live path uses: CSV in the
// output file's style (Chinese header, CR LF), one row per chunk with its time, its bytes, and
// either the six texts of the reading or the failure text.
std::string decode_capture_csv(const Capture& capture, std::string_view device);
