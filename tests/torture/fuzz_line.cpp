#include "fuzz_line.h"

#include <algorithm>
#include <iterator>

namespace torture {
namespace {

unsigned take(std::span<const unsigned char>& data) {
    if (data.empty())
        return 0;
    const unsigned value = data.front();
    data = data.subspan(1);
    return value;
}

}  // namespace

Conditions line_from_choices(std::span<const unsigned char>& data) {
    Conditions c;
    c.frames = 400;
    c.faults.assign(std::begin(kEveryFault), std::end(kEveryFault));
    c.fault_share = 0.3;
    c.split_share = 0.5;
    c.adapters = {kAdapters[take(data) % std::size(kAdapters)]};
    c.ftdi_latency_ms = 1 + static_cast<int>(take(data) % 255);
    c.server_pack_bytes = 1 + static_cast<int>(take(data) % 16);
    // Below the console's own pause, which a longer idle timer hides: held past 40 ms, a standing
    // clock's tail reads as a frame's start, and nothing on the line can say otherwise.
    c.server_idle_ms = std::min(1 + static_cast<int>(take(data) % 60), 35);
    c.fixed_cut_after = 1 + static_cast<int>(take(data) % 15);
    c.fixed_cut_gap_ms = 1 + static_cast<int>(take(data) % 20);
    c.period_jitter = static_cast<double>(take(data) % 31) / 100;
    const unsigned flags = take(data);
    c.toggling_status = flags & 1;
    c.repeating_tails = flags & 2;
    c.fault_bursts = flags & 4;
    c.legacy_clock = flags & 8;
    c.status_changes = !(flags & 16);
    // 0: no check byte; else that rule.
    const unsigned rule = take(data) % 4;
    c.check_byte_share = rule ? 1 : 0;
    if (rule)
        c.check_rules = {static_cast<CheckRule>(rule)};
    return c;
}

}  // namespace torture
