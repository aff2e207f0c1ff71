// Frame assembly under any line a fuzzer can make. Its first bytes choose the kind of line: the
// adapter (and its latency, pack length, idle timer or cut), the console's jitter, toggling
// status, repeating tails and check byte rule, and whether faults come in bursts; the rest choose
// the console (frame length, pace, clocks), how the adapter cuts and delays each frame, and which
// faults, of every kind, strike when. The oracle: no frame goes on air that the console did not
// send, in the order sent, and every byte read ends up once, on air or held back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <span>

#include "console_torture.h"
#include "fuzz_check.h"

namespace {

// Reads one choice off the front; 0 once the bytes run out.
unsigned take(std::span<const unsigned char>& data) {
    if (data.empty())
        return 0;
    const unsigned value = data.front();
    data = data.subspan(1);
    return value;
}

torture::Conditions choose_line(std::span<const unsigned char>& data) {
    torture::Conditions c;
    c.frames = 400;
    c.faults.assign(std::begin(torture::kEveryFault), std::end(torture::kEveryFault));
    c.fault_share = 0.3;
    c.split_share = 0.5;
    c.adapters = {torture::kAdapters[take(data) % std::size(torture::kAdapters)]};
    c.ftdi_latency_ms = 1 + static_cast<int>(take(data) % 255);
    c.server_pack_bytes = 1 + static_cast<int>(take(data) % 16);
    c.server_idle_ms = 1 + static_cast<int>(take(data) % 60);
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
        c.check_rules = {static_cast<torture::CheckRule>(rule)};
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const unsigned char> choices(data, size);
    const torture::Conditions conditions = choose_line(choices);
    const torture::Schedule schedule = torture::make_schedule(choices, conditions);
    const torture::Outcome outcome = torture::run_assembler(schedule);
    if (outcome.wrong != 0)
        std::fprintf(stderr, "wrong clock on air %s\n", outcome.first_wrong.c_str());
    FUZZ_CHECK(outcome.wrong == 0);
    FUZZ_CHECK(outcome.bytes_accounted == outcome.bytes_read);
    return 0;
}
