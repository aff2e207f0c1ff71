// Frame assembly against many seeded consoles, adapters and faults (tests/torture): no clock goes
// on air that the console did not send, in the order sent; a clean line on any adapter puts
// nearly every frame on air; after a fault the clock is back within a second of clean input.
#include <doctest/doctest.h>

#include <chrono>
#include <iterator>
#include <string>

#include "console_torture.h"

namespace {

using torture::Fault;
using namespace std::chrono_literals;

constexpr int kSeeds = 100;

// A console of a running game, 5 to 50 frames a second unless told, on any adapter.
torture::Conditions on_any_adapter(std::vector<Fault> faults = {}, int min_period_ms = 20,
                                   int max_period_ms = 200) {
    torture::Conditions c;
    c.frames = 800;
    c.min_period_ms = min_period_ms;
    c.max_period_ms = max_period_ms;
    c.adapters.assign(std::begin(torture::kAdapters), std::end(torture::kAdapters));
    c.faults = std::move(faults);
    return c;
}

std::string describe(std::uint64_t seed, const torture::Schedule& s) {
    return "seed " + std::to_string(seed) + ", " + std::to_string(s.length) +
           "-byte frames every " + std::to_string(s.period_ms) + " ms through " +
           torture::adapter_name(s.adapter);
}

}  // namespace

TEST_CASE("no clock goes on air that the console did not send, whatever the line does") {
    struct Row {
        std::string name;
        torture::Conditions conditions;
    };
    std::vector<Row> rows = {{"clean", on_any_adapter()}};
    for (Fault fault : torture::kEveryFault)
        rows.push_back({torture::fault_name(fault), on_any_adapter({fault})});
    torture::Conditions worst =
        on_any_adapter({std::begin(torture::kEveryFault), std::end(torture::kEveryFault)});
    worst.fault_bursts = true;
    worst.fault_share = 0.2;
    worst.period_jitter = 0.3;
    worst.toggling_status = true;
    worst.repeating_tails = true;
    worst.check_byte_share = 0.5;
    rows.push_back({"every fault, in bursts, on consoles of every kind", worst});
    for (const Row& row : rows) {
        CAPTURE(row.name);
        for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
            const torture::Schedule schedule = torture::make_schedule(seed, row.conditions);
            const torture::Outcome outcome = torture::run_assembler(schedule);
            INFO(describe(seed, schedule), "; first wrong frame ", outcome.first_wrong);
            REQUIRE(outcome.wrong == 0);
            REQUIRE(outcome.published > 0);
            REQUIRE(outcome.bytes_accounted == outcome.bytes_read);
        }
    }
}

TEST_CASE("a clean console on any adapter is locked within a second, then nearly all on air") {
    std::size_t sent = 0, published = 0;
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        const torture::Schedule schedule = torture::make_schedule(seed, on_any_adapter());
        const torture::Outcome outcome = torture::run_assembler(schedule);
        INFO(describe(seed, schedule));
        CHECK(outcome.learned_in < 1s);
        sent += outcome.sent_once_learned;
        published += outcome.published;
    }
    CHECK(static_cast<double>(published) >= 0.99 * static_cast<double>(sent));
}

TEST_CASE("after any fault the clock is on air again within a second of clean input") {
    // Consoles of 10 to 50 frames a second: at 5 a second, a run of frames to regain the lock
    // alone takes most of a second.
    for (Fault fault : torture::kEveryFault) {
        CAPTURE(torture::fault_name(fault));
        for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
            const torture::Schedule schedule =
                torture::make_schedule(seed, on_any_adapter({fault}, 20, 100));
            const torture::Outcome outcome = torture::run_assembler(schedule);
            INFO(describe(seed, schedule));
            CHECK(outcome.worst_recovery <= 1s);
        }
    }
}
