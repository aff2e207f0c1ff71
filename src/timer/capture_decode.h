#pragma once

#include <string>
#include <string_view>

#include "timer/capture_format.h"

// A recording decoded offline as the live path would have put it on air: its chunks go through
// the frame assembly at their recorded times, each frame through the decoder and the plausibility
// guard. CSV in the output file's style (Chinese header, CR LF), one row per outcome in order,
// with the time it was decided: a frame on air with the six texts of its reading; a frame that
// failed, with the failure text; bytes held back, with the reason. A frame on air also carries
// the game events it brought (clock_started, shot_reset, ...), as the live program tells them.
std::string decode_capture_csv(const Capture& capture, std::string_view device);
