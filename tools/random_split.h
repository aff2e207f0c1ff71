#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>

// Where a frame is cut and how long its two pieces are apart, as a USB-serial adapter's burst
// timer cuts a console's frames: at any byte, after any pause up to a bound.
struct FrameSplit {
    std::size_t first_bytes;  // 1 .. frame bytes - 1
    std::chrono::microseconds pause;
};

// Draws one split per frame from its own generator, so a seed replays the same splits.
class RandomSplit {
public:
    RandomSplit(std::chrono::milliseconds max_pause, std::uint64_t seed);

    FrameSplit next(std::size_t frame_bytes);

private:
    std::chrono::microseconds max_pause_;
    std::mt19937_64 engine_;
};
