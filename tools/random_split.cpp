/*
 * Draws the cut first and the pause second from one seeded engine.
 */
#include "random_split.h"

RandomSplit::RandomSplit(std::chrono::milliseconds max_pause, std::uint64_t seed)
    : max_pause_(max_pause), engine_(seed) {}

FrameSplit RandomSplit::next(std::size_t frame_bytes) {
    // Needs two bytes or more, so that neither piece is empty.
    std::uniform_int_distribution<std::size_t> cut(1, frame_bytes - 1);
    std::uniform_int_distribution<std::int64_t> pause_us(0, max_pause_.count());
    const std::size_t first_bytes = cut(engine_);
    return {first_bytes, std::chrono::microseconds(pause_us(engine_))};
}
