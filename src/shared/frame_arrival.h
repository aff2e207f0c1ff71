#pragma once

#include <chrono>

#include "shared/local_time.h"

// When the last byte of a frame came: on the steady clock for ages and the running window, on
// the wall clock for the local time consumers are shown.
struct FrameArrival {
    std::chrono::steady_clock::time_point steady{};
    WallClock::time_point wall{};

    static FrameArrival now() { return {std::chrono::steady_clock::now(), WallClock::now()}; }
};
