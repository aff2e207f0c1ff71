// The frame assembler against seeded consoles, adapters and faults: for each condition, the
// frames sent and put on air, how soon the assembler locked on, how long it took to recover from
// a fault, and the wrong clocks (frames on air the console never sent) beside the unknowable ones
// (a bit flip no check byte shows). No I/O and no waiting: the schedules carry their own times.
// The first rows keep the legacy adapter and clock, so they compare with older runs.
//
//   bench_frame_torture [--seeds N] [--first-seed S] [--frames N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "console_torture.h"

namespace {

using torture::Adapter;
using torture::Conditions;
using torture::Fault;

// One line of the printed table: main runs the same range of seeds through `conditions` and prints
// the totals under `name`. The name is text only, so a changed number in the conditions needs the
// same change in the name.
struct Row {
    std::string name;
    Conditions conditions;
};

// A console whose clock moves as a game does, on `adapter`, clean unless told.
Conditions line(int frames, int min_period, int max_period, Adapter adapter = Adapter::ftdi,
                std::vector<Fault> faults = {}) {
    Conditions c;
    c.frames = frames;
    // Periods are in milliseconds while the row names give rates: 20 to 200 ms is 50 down to 5 Hz.
    // Equal bounds, as in 20 and 20, pin the rate at 50 Hz.
    c.min_period_ms = min_period;
    c.max_period_ms = max_period;
    c.adapters = {adapter};
    c.faults = std::move(faults);
    return c;
}

// Takes the conditions by value, so `change` edits a private copy and a row can be built from
// line() in a single expression.
template <class F>
Conditions with(Conditions c, F change) {
    change(c);
    return c;
}

std::vector<Row> first_rows(int frames) {
    // `split` is the share of frames that arrive in pieces: 0.3 unless told, 0.6 for the "60 %"
    // row. These rows go through torture::conditions and not line(), which would set an adapter of
    // its own.
    auto old = [frames](int min_period, int max_period, std::vector<Fault> faults,
                        double split = 0.3) {
        return torture::conditions(frames, min_period, max_period, std::move(faults), split);
    };
    // Only the last row uses this list. It comes from kFaults, while fault_rows takes kEveryFault,
    // so the two "every fault" rows need not cover the same faults.
    const std::vector<Fault> faults(std::begin(torture::kFaults), std::end(torture::kFaults));
    return {
        {"legacy: clean, 10-25 Hz, splits up to 16 ms", old(40, 100, {})},
        {"legacy: clean, 5-50 Hz, splits up to 16 ms", old(20, 200, {})},
        {"legacy: clean, 10-25 Hz, 60 % of frames split", old(40, 100, {}, 0.6)},
        {"legacy: noise bytes", old(20, 200, {Fault::noise})},
        {"legacy: lost bytes", old(20, 200, {Fault::lost_byte})},
        {"legacy: console stops mid-frame", old(20, 200, {Fault::stop_mid_frame})},
        {"legacy: silences", old(20, 200, {Fault::silence})},
        {"legacy: length changes", old(20, 200, {Fault::length_change})},
        {"legacy: late tails", old(20, 200, {Fault::late_tail})},
        {"legacy: reader stalls (backlogs)", old(20, 200, {Fault::stall})},
        {"legacy: every fault", old(20, 200, faults)},
    };
}

std::vector<Row> adapter_rows(int frames) {
    std::vector<Row> rows;
    // One row for each entry of kAdapters, so an adapter added there is measured here without
    // further change.
    for (Adapter adapter : torture::kAdapters)
        rows.push_back({std::string("clean, 5-50 Hz, ") + torture::adapter_name(adapter),
                        line(frames, 20, 200, adapter)});
    // The latency is not set here: the 16 ms in the name relies on the value Conditions starts
    // with, unlike the two rows below, which set their own.
    rows.push_back({"FTDI at 16 ms, 50 Hz", line(frames, 20, 20)});
    rows.push_back({"FTDI at 2 ms, 5-50 Hz",
                    with(line(frames, 20, 200), [](Conditions& c) { c.ftdi_latency_ms = 2; })});
    // At one frame every 100 ms, two or three frame periods fit into one 255 ms latency. Equal
    // length bounds make every frame 60 bytes long.
    rows.push_back(
        {"FTDI at 255 ms, 10 Hz, 60-byte frames", with(line(frames, 100, 100), [](Conditions& c) {
             c.ftdi_latency_ms = 255;
             c.min_length = c.max_length = 60;
         })});
    rows.push_back({"device server, 4-byte packs, 5-50 Hz",
                    with(line(frames, 20, 200, Adapter::device_server_length),
                         [](Conditions& c) { c.server_pack_bytes = 4; })});
    // The shortest period, 40 ms, is twice the idle time. In the next row the periods start at 20
    // ms, below its 30 ms idle time.
    rows.push_back({"device server, idle 20 ms, 5-25 Hz",
                    with(line(frames, 40, 200, Adapter::device_server_idle),
                         [](Conditions& c) { c.server_idle_ms = 20; })});
    // Set to wait for more quiet than the console leaves between frames, it sends seconds of
    // frames at once: only the newest of each such read goes on air.
    rows.push_back({"device server waiting for 30 ms of quiet, 20-50 Hz",
                    with(line(frames, 20, 50, Adapter::device_server_idle),
                         [](Conditions& c) { c.server_idle_ms = 30; })});
    // The length is pinned to 12 so that the name holds; the cut position and the 5 ms are not set
    // here.
    rows.push_back({"fixed cut after byte 5 of 12, 5 ms apart",
                    with(line(frames, 20, 200, Adapter::fixed_cut),
                         [](Conditions& c) { c.min_length = c.max_length = 12; })});
    return rows;
}

std::vector<Row> console_rows(int frames) {
    const std::vector<Adapter> every_adapter(std::begin(torture::kAdapters),
                                             std::end(torture::kAdapters));
    // Puts all adapters in place of line()'s single one, then applies the row's own change last,
    // so that a change has the final say.
    auto mixed = [&](auto change) {
        return with(line(frames, 20, 200), [&](Conditions& c) {
            c.adapters = every_adapter;
            change(c);
        });
    };
    // Rows that set only min_length keep the upper bound Conditions starts with; the 16 in their
    // names relies on it.
    return {
        {"toggling status bit 0x40", mixed([](Conditions& c) { c.toggling_status = true; })},
        {"repeating tails, 10-16 bytes", mixed([](Conditions& c) {
             c.repeating_tails = true;
             c.min_length = 10;
         })},
        {"check byte (sum, XOR or negated sum), 7-16 bytes", mixed([](Conditions& c) {
             c.check_byte_share = 1;
             c.min_length = 7;
         })},
        {"period jitter +-30 %", mixed([](Conditions& c) { c.period_jitter = 0.3; })},
    };
}

std::vector<Row> fault_rows(int frames) {
    const std::vector<Adapter> every_adapter(std::begin(torture::kAdapters),
                                             std::end(torture::kAdapters));
    const std::vector<Fault> every_fault(std::begin(torture::kEveryFault),
                                         std::end(torture::kEveryFault));
    // As in console_rows, with a fault list added. The list is copied into the conditions, so the
    // row keeps nothing of the caller's.
    auto mixed = [&](std::vector<Fault> faults, auto change) {
        return with(line(frames, 20, 200), [&](Conditions& c) {
            c.adapters = every_adapter;
            c.faults = faults;
            change(c);
        });
    };
    // mixed() calls its second argument unconditionally, so rows with nothing more to change pass
    // this empty one.
    auto as_is = [](Conditions&) {};
    std::vector<Row> rows;
    for (Fault fault : torture::kEveryFault)
        rows.push_back({std::string("every adapter: ") + torture::fault_name(fault) + "s",
                        mixed({fault}, as_is)});
    // A check byte on every console (share 1) lets this row be set against bit flips on consoles
    // without that demand, where more flips may be unknowable.
    rows.push_back({"bit flips, check-byte consoles", mixed({Fault::bit_flip}, [](Conditions& c) {
                        c.check_byte_share = 1;
                        c.min_length = 7;
                    })});
    rows.push_back({"fault bursts (2-4 of every fault)",
                    mixed(every_fault, [](Conditions& c) { c.fault_bursts = true; })});
    // Differs from the row above only in fault_bursts, so the two together show what bursts cost.
    rows.push_back({"every fault", mixed(every_fault, as_is)});
    rows.push_back(
        {"every fault, in bursts, on consoles of every kind", mixed(every_fault, [](Conditions& c) {
             c.fault_bursts = true;
             c.period_jitter = 0.3;
             c.toggling_status = true;
             c.repeating_tails = true;
             c.check_byte_share = 0.5;
         })});
    return rows;
}

// Converts to fractional milliseconds, so two worst times less than a millisecond apart still
// compare correctly in Totals::add.
double ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sums and worst cases of one row over all its seeds; main starts a fresh one per row. Each worst
// value keeps the seed that gave it, so that run can be repeated alone.
struct Totals {
    std::size_t sent = 0, published = 0, locked_sent = 0, wrong = 0, unknowable = 0, turned = 0;
    int never_locked = 0;
    double worst_lock_ms = 0, worst_recovery_ms = 0;
    std::uint64_t lock_seed = 0, recovery_seed = 0, wrong_seed = 0;
    std::string first_wrong;

    void add(std::uint64_t seed, const torture::Outcome& o) {
        sent += o.sent;
        published += o.published;
        locked_sent += o.sent_once_learned;
        wrong += o.wrong;
        unknowable += o.unknowable;
        turned += o.turned_standing;
        // Adds one for a seed that put no frame on air at all.
        never_locked += o.published == 0;
        // The strict comparison keeps the earliest seed on a tie. If no seed took longer than
        // zero, the time and the seed both stay 0, and that 0 names no run.
        if (ms(o.learned_in) > worst_lock_ms) {
            worst_lock_ms = ms(o.learned_in);
            lock_seed = seed;
        }
        if (ms(o.worst_recovery) > worst_recovery_ms) {
            worst_recovery_ms = ms(o.worst_recovery);
            recovery_seed = seed;
        }
        // Only the first seed with a wrong frame leaves its description; later ones just add to
        // the count.
        if (o.wrong && first_wrong.empty()) {
            first_wrong = o.first_wrong;
            wrong_seed = seed;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    int seeds = 200;
    std::uint64_t first_seed = 1;
    int frames = 600;
    // Arguments are read in pairs of name and value. An unknown name is skipped together with its
    // value, and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seeds"))
            seeds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--first-seed"))
            first_seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--frames"))
            frames = std::atoi(argv[i + 1]);
    }
    std::vector<Row> rows = first_rows(frames);
    // The three builders share one signature, which lets them stand in one list; a new group of
    // rows needs the same signature to join it.
    for (auto more : {adapter_rows, console_rows, fault_rows}) {
        std::vector<Row> some = more(frames);
        rows.insert(rows.end(), some.begin(), some.end());
    }
    std::printf(
        "| condition | seeds | frames sent | on air | share once locked | time to lock (worst) | "
        "worst recovery | wrong | unknowable | turned standing |\n"
        "|---|---|---|---|---|---|---|---|---|---|\n");
    int status = 0;
    for (const Row& row : rows) {
        Totals t;
        for (int s = 0; s < seeds; ++s) {
            // Every row runs the same consecutive seeds. To repeat one printed seed, pass it as
            // --first-seed with --seeds 1 and the same --frames, since the frame count is part of
            // the conditions.
            const std::uint64_t seed = first_seed + static_cast<std::uint64_t>(s);
            t.add(seed, torture::run_assembler(torture::make_schedule(seed, row.conditions)));
        }
        // Frames on air that were sent, of those sent once locked.
        const std::size_t right = t.published - t.wrong - t.unknowable - t.turned;
        // With 1000 frames on air, 2 wrong, 1 unknowable and 7 turned, 990 are right; of 1000 sent
        // once locked that is 99.00 %. A row that never locked has no divisor and shows 0.
        const double share =
            t.locked_sent ? 100.0 * static_cast<double>(right) / static_cast<double>(t.locked_sent)
                          : 0.0;
        char lock[80];
        // The returned length is where the next call appends, over the terminating zero: "120 ms
        // (seed 7)" gives 15, and the "; never in" part starts there.
        const int n = std::snprintf(lock, sizeof lock, "%.0f ms (seed %llu)", t.worst_lock_ms,
                                    static_cast<unsigned long long>(t.lock_seed));
        if (t.never_locked)
            std::snprintf(lock + n, sizeof lock - static_cast<std::size_t>(n),
                          "; never in %d seeds", t.never_locked);
        std::printf(
            "| %s | %d | %zu | %zu | %.2f %% | %s | %.0f ms (seed %llu) | %zu | %zu | %zu |\n",
            row.name.c_str(), seeds, t.sent, t.published, share, lock, t.worst_recovery_ms,
            static_cast<unsigned long long>(t.recovery_seed), t.wrong, t.unknowable, t.turned);
        // Only wrong frames make the exit status 1; unknowable and turned ones are just reported.
        // The remaining rows still run.
        if (t.wrong) {
            std::printf("  first wrong frame: seed %llu %s\n",
                        static_cast<unsigned long long>(t.wrong_seed), t.first_wrong.c_str());
            status = 1;
        }
    }
    return status;
}
