#pragma once

#include <span>

#include "console_torture.h"

namespace torture {

// The kind of line a fuzzer's first bytes choose (adapter and its timers, console quirks, the
// check byte, faults one at a time or in bursts); the bytes it reads are taken off `choices`,
// whose rest then makes the schedule (make_schedule). The fuzz target and the suite that replays
// its finds read them alike.
Conditions line_from_choices(std::span<const unsigned char>& choices);

}  // namespace torture
