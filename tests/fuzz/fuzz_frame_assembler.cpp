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
#include "fuzz_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const unsigned char> choices(data, size);
    const torture::Conditions conditions = torture::line_from_choices(choices);
    const torture::Schedule schedule = torture::make_schedule(choices, conditions);
    const torture::Outcome outcome = torture::run_assembler(schedule);
    if (outcome.wrong != 0)
        std::fprintf(stderr, "wrong clock on air %s\n", outcome.first_wrong.c_str());
    FUZZ_CHECK(outcome.wrong == 0);
    FUZZ_CHECK(outcome.bytes_accounted == outcome.bytes_read);
    return 0;
}
