#pragma once

#include <optional>
#include <string>

#include "shared/timer_reading.h"

// A console never sends a clock that cannot be: a frame with one came through garbled (line
// noise, a wrong baud rate, a byte lost at a chunk's edge) and must not reach the air. The
// fields that are out of range, each with its value, e.g. "单节秒数 153 (最大 59)"; nothing
// for a reading a console can send. Bounds: game-clock minutes 99, seconds 59, the running-time
// byte 99 (its two decimal digits are the tenths), shot-clock seconds 99.
std::optional<std::string> implausible_fields(const TimerReading& reading);
