#pragma once

#include <vector>

#include "console_torture.h"
#include "random_choices.h"

// The adapters between the console's line and the reader: when each byte is handed over.
namespace torture {

struct Byte {
    char value;
    Micros wire;  // when its last bit was on the line
    Micros at;    // when the adapter handed it over
    int frame;    // the frame it belongs to; -1: noise between frames
};

// The adapter's settings for one schedule.
struct AdapterSettings {
    Adapter adapter = Adapter::legacy;
    Micros ftdi_latency_us = 16'000;
    Micros ch340_idle_us = 1'500;
    std::size_t server_pack_bytes = 8;
    Micros server_idle_us = 30'000;
    std::size_t cut_after = 5;
    Micros cut_gap_us = 5'000;
};

// Sets `at` of `bytes` (in the order they were on the line) as `settings.adapter` hands them
// over. The legacy adapter cuts frames as they are sent (legacy_hand_over), so here it leaves
// them be.
void hand_over(std::vector<Byte>& bytes, const AdapterSettings& settings, Random& random);

// The legacy adapter's hand-over of one frame of `n` bytes starting at `start`: whole, or in two
// pieces up to `split_gap_us` apart, 0.1 to 1 ms after the last byte of each.
std::vector<Micros> legacy_hand_over(std::size_t n, Micros start, double split_share,
                                     Micros split_gap_us, Random& random);

}  // namespace torture
