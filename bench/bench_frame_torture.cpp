// The frame assembler against seeded consoles, adapters and faults: for each condition, the
// frames sent, put on air and held back, and the wrong clocks (frames on air the console never
// sent). No I/O and no waiting: the schedules carry their own times.
//
//   bench_frame_torture [--seeds N] [--first-seed S] [--frames N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console_torture.h"

namespace {

// One line of the result table: the printed label and the conditions behind it. main plays the
// same seed range against each row, so two rows differ by their conditions and not by their seeds.
struct Row {
    const char* name;
    torture::Conditions conditions;
};

// Clean lines come first, then one fault at a time, then all seven together, so a bad last row can
// be traced to a single fault above it. A new fault needs a row of its own and a place in the last
// list.
std::vector<Row> rows(int frames) {
    using torture::Fault;
    // Periods are in milliseconds, so the shorter one is the higher rate: 40 to 100 is 25 down to
    // 10 Hz, 20 to 200 is 50 down to 5 Hz. The split is a fraction of the frames, 0.3 unless a row
    // says otherwise.
    auto with = [frames](int min_period, int max_period, std::vector<Fault> faults,
                         double split = 0.3) {
        return torture::conditions(frames, min_period, max_period, std::move(faults), split);
    };
    return {
        {"clean, 10-25 Hz, splits up to 16 ms", with(40, 100, {})},
        {"clean, 5-50 Hz, splits up to 16 ms", with(20, 200, {})},
        {"clean, 10-25 Hz, 60 % of frames split", with(40, 100, {}, 0.6)},
        {"noise bytes", with(20, 200, {Fault::noise})},
        {"lost bytes", with(20, 200, {Fault::lost_byte})},
        {"console stops mid-frame", with(20, 200, {Fault::stop_mid_frame})},
        {"silences", with(20, 200, {Fault::silence})},
        {"length changes", with(20, 200, {Fault::length_change})},
        {"late tails", with(20, 200, {Fault::late_tail})},
        {"reader stalls (backlogs)", with(20, 200, {Fault::stall})},
        {"every fault", with(20, 200,
                             {Fault::noise, Fault::lost_byte, Fault::stop_mid_frame, Fault::silence,
                              Fault::length_change, Fault::late_tail, Fault::stall})},
    };
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = 200;
    std::uint64_t first_seed = 1;
    int frames = 600;
    // Options are read as name and value pairs; the bound keeps argv[i + 1] valid, so a last name
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seeds"))
            seeds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--first-seed"))
            first_seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--frames"))
            frames = std::atoi(argv[i + 1]);
    }
    std::printf(
        "| condition | seeds | frames sent | on air | share once learned | learned in "
        "(worst) | held back: learning / incomplete / out of step / backlog / head "
        "changed | wrong | after quiet | worst recovery |\n"
        "|---|---|---|---|---|---|---|---|---|---|\n");
    int status = 0;
    for (const Row& row : rows(frames)) {
        std::size_t sent = 0, published = 0, wrong = 0, quiet = 0, learned_sent = 0;
        std::map<HoldReason, std::size_t> held;
        double worst_ms = 0, worst_learning_ms = 0;
        std::uint64_t worst_seed = 0, wrong_seed = 0;
        std::string first_wrong;
        for (int s = 0; s < seeds; ++s) {
            // To replay a printed seed alone, pass it as --first-seed with --seeds 1 and the same
            // --frames, which is part of the conditions.
            const std::uint64_t seed = first_seed + static_cast<std::uint64_t>(s);
            const torture::Outcome o =
                torture::run_assembler(torture::make_schedule(seed, row.conditions));
            sent += o.sent;
            published += o.published;
            wrong += o.wrong;
            quiet += o.after_quiet;
            learned_sent += o.sent_once_learned;
            for (const auto& [reason, count] : o.held_back)
                held[reason] += count;
            worst_learning_ms = std::max(
                worst_learning_ms, std::chrono::duration<double, std::milli>(o.learned_in).count());
            const double ms = std::chrono::duration<double, std::milli>(o.worst_recovery).count();
            // Strictly greater, so the earliest seed keeps a tie; seed 0 is printed when no
            // recovery took any time.
            if (ms > worst_ms) {
                worst_ms = ms;
                worst_seed = seed;
            }
            if (o.wrong && first_wrong.empty()) {
                first_wrong = o.first_wrong;
                wrong_seed = seed;
            }
        }
        // The share is frames on air over frames sent once learned: 570 of 600 gives 95.00 %, and
        // a row that never learned prints 0. The held-back counts must follow the order in the
        // table's header; a reason that never occurred reads as 0 from the map.
        std::printf(
            "| %s | %d | %zu | %zu | %.2f %% | %.0f ms | %zu / %zu / %zu / %zu / %zu | %zu | "
            "%zu | %.0f ms (seed %llu) |\n",
            row.name, seeds, sent, published, learned_sent ? 100.0 * published / learned_sent : 0.0,
            worst_learning_ms, held[HoldReason::learning], held[HoldReason::incomplete],
            held[HoldReason::out_of_step], held[HoldReason::superseded],
            held[HoldReason::unconfirmed], wrong, quiet, worst_ms,
            static_cast<unsigned long long>(worst_seed));
        // Only wrong clocks fail the run, not held-back frames or slow recovery; the remaining
        // rows are still played.
        if (wrong) {
            std::printf("  first wrong frame: seed %llu %s\n",
                        static_cast<unsigned long long>(wrong_seed), first_wrong.c_str());
            status = 1;
        }
    }
    return status;
}
