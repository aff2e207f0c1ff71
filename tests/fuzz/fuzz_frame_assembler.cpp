// Frame assembly under any line a fuzzer can make: its bytes choose the console (frame length,
// pace, clocks), how the adapter cuts and delays each frame, and which faults strike when (one at
// a time, each followed by clean input, as tests/torture does). The oracle: no frame goes on air
// that the console did not send, in the order sent, and every byte read ends up once, on air or
// held back.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "console_torture.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    torture::Conditions conditions;
    conditions.frames = 400;
    conditions.faults.assign(std::begin(torture::kFaults), std::end(torture::kFaults));
    conditions.fault_share = 0.3;
    conditions.split_share = 0.5;
    const torture::Schedule schedule =
        torture::make_schedule(std::span<const unsigned char>(data, size), conditions);
    const torture::Outcome outcome = torture::run_assembler(schedule);
    FUZZ_CHECK(outcome.wrong == 0);
    FUZZ_CHECK(outcome.bytes_accounted == outcome.bytes_read);
    return 0;
}
