// Frame assembly against many seeded consoles, adapters and faults (tests/torture): no frame
// goes on air that the console did not send, in the order sent; a clean line puts nearly every
// frame on air; after a fault the clock is back within a second of clean input.
#include <doctest/doctest.h>

#include <chrono>
#include <string>

#include "console_torture.h"

namespace {

using torture::Fault;
using namespace std::chrono_literals;

constexpr int kSeeds = 150;

torture::Conditions conditions(int min_period_ms, int max_period_ms, std::vector<Fault> faults = {},
                               double split_share = 0.3) {
    return torture::conditions(800, min_period_ms, max_period_ms, std::move(faults), split_share);
}

std::string describe(std::uint64_t seed, const torture::Schedule& s) {
    return "seed " + std::to_string(seed) + ", " + std::to_string(s.length) +
           "-byte frames every " + std::to_string(s.period_ms) + " ms, cuts up to " +
           std::to_string(s.split_gap_ms) + " ms";
}

}  // namespace

TEST_CASE("no frame goes on air that the console did not send, whatever the line does") {
    const std::vector<Fault> every_fault(std::begin(torture::kFaults), std::end(torture::kFaults));
    struct Row {
        const char* name;
        torture::Conditions conditions;
    };
    const Row rows[] = {
        {"clean, 5 to 50 frames a second", conditions(20, 200)},
        {"most frames cut by the adapter", conditions(20, 200, {}, 0.8)},
        {"noise bytes", conditions(20, 200, {Fault::noise})},
        {"lost bytes", conditions(20, 200, {Fault::lost_byte})},
        {"console stops mid-frame", conditions(20, 200, {Fault::stop_mid_frame})},
        {"length changes", conditions(20, 200, {Fault::length_change})},
        {"late tails", conditions(20, 200, {Fault::late_tail})},
        {"backlogs", conditions(20, 200, {Fault::stall})},
        {"every fault, often",
         [&] {
             auto c = conditions(20, 200, every_fault);
             c.fault_share = 0.2;
             return c;
         }()},
    };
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

TEST_CASE("a clean line at 10 to 25 frames a second puts at least 99 % of its frames on air") {
    const double split_shares[] = {0.3, 0.6};
    for (double split_share : split_shares) {
        CAPTURE(split_share);
        std::size_t sent = 0, published = 0;
        for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
            const torture::Schedule schedule =
                torture::make_schedule(seed, conditions(40, 100, {}, split_share));
            const torture::Outcome outcome = torture::run_assembler(schedule);
            INFO(describe(seed, schedule));
            // Learning the console takes a few frames, once (more while most of them are cut).
            CHECK(outcome.learned_in < 1500ms);
            sent += outcome.sent_once_learned;
            published += outcome.published;
        }
        CHECK(static_cast<double>(published) >= 0.99 * static_cast<double>(sent));
    }
}

TEST_CASE("after any fault the clock is on air again within a second of clean input") {
    // Consoles of 10 to 50 frames a second: at 5 a second, learning a new length alone takes
    // most of a second.
    for (Fault fault : torture::kFaults) {
        CAPTURE(torture::fault_name(fault));
        for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
            const torture::Schedule schedule =
                torture::make_schedule(seed, conditions(20, 100, {fault}));
            const torture::Outcome outcome = torture::run_assembler(schedule);
            INFO(describe(seed, schedule));
            CHECK(outcome.worst_recovery <= 1s);
        }
    }
}
