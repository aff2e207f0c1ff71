// Two lines from one console: which frame goes on air, frame by frame, and a seeded pair of
// lines (each with its own adapter timing, noise, losses and unplugging) run through two frame
// locks into the merge, against the console's own frames.
#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console_torture.h"
#include "timer/frame_assembler.h"
#include "timer/input_merge.h"

namespace {

using Input = InputMerge::Input;
using Reason = InputMerge::Reason;

// Steps: "mA" the main delivers frame A (locked), "ma?" the same frame unlocked, "bA" the
// backup; "M-" the main's read failed, "M+" it is locked again, "B-" the backup's read failed.
// The result: each frame on air as input and frame ("mA bB"), a switch as ">b" or ">m".
std::string run(const std::vector<std::string>& steps, InputMerge& merge) {
    std::ostringstream out;
    auto note_switch = [&](const std::optional<InputMerge::Switch>& s) {
        if (s)
            out << (s->to == Input::main ? ">m " : ">b ");
    };
    for (const std::string& step : steps) {
        // The letter names the line and its case names the kind of step: lower case delivers a
        // frame, upper case changes the lock.
        const Input input = std::tolower(step[0]) == 'm' ? Input::main : Input::backup;
        if (std::isupper(static_cast<unsigned char>(step[0]))) {
            // Everything but a plus sign counts as a lost lock, and read_failed is the only reason
            // these steps can give; lock_lost is used by run_pair alone.
            note_switch(merge.set_locked(input, step[1] == '+', Reason::read_failed));
            continue;
        }
        // The mark is looked for at the end of the step, so a frame's own text must not end in a
        // question mark.
        const bool locked = step.back() != '?';
        // "m7?" has three characters, so one is taken from position 1 and the frame is "7"; "b10"
        // is taken to its end and gives "10".
        const std::string frame = step.substr(1, locked ? std::string::npos : step.size() - 2);
        const InputMerge::Verdict v = merge.offer(input, frame, locked);
        // An offer can itself cause a switch. It is written ahead of the frame, so "b7" after "M-"
        // reads ">b b7".
        note_switch(v.switched);
        // The mark is written even when the frame that revealed the disagreement stays off air: in
        // "m9 != m10" it comes from bZ, which leaves no other trace.
        if (v.disagreement_began)
            out << "!= ";
        if (v.on_air)
            out << step[0] << frame << ' ';
    }
    std::string text = out.str();
    // Each token ends in a space, so the last one is cut off. Steps that put nothing on air and
    // switch nothing leave the text empty, and pop_back on an empty string is undefined.
    if (!text.empty())
        text.pop_back();
    return text;
}

// Both lines locked and agreeing on frames 1 to 6 (the backup a frame behind).
const std::vector<std::string> kAgreed = {"m1", "b1", "m2", "b2", "m3", "b3",
                                          "m4", "b4", "m5", "b5", "m6", "b6"};

// Every expectation built on this begins with "m1 m2 m3 m4 m5 m6", the main's share of the agreed
// steps.
std::vector<std::string> agreed_then(std::vector<std::string> more) {
    std::vector<std::string> steps = kAgreed;
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

struct Row {
    const char* name;
    std::vector<std::string> steps;
    const char* on_air;
    // A row that leaves this out still checks it: it then demands that no frame was lost at a
    // switch.
    std::uint64_t lost = 0;
};

}  // namespace

TEST_CASE(
    "each frame of the console goes on air once, in order, from the line that brings it "
    "first") {
    // Where the main never locks, b1 and b2 are held back and b3 brings the switch, so the air
    // starts at b3 and two frames count as lost. After agreement the same silence costs nothing:
    // b7 goes out as the quicker line's frame before the switch comes with b8.
    const Row rows[] = {
        {"the main alone", {"m1", "m2", "m3"}, "m1 m2 m3"},
        {"a backup a frame behind adds nothing", kAgreed, "m1 m2 m3 m4 m5 m6"},
        {"a quicker backup puts the frame on air once the lines agree",
         agreed_then({"b7", "m7", "b8", "m8"}), "m1 m2 m3 m4 m5 m6 b7 b8"},
        {"a quicker backup that has not been matched yet waits for the main",
         {"m1", "b2", "m2", "b3", "m3"},
         "m1 m2 m3"},
        {"a main a frame late to lock at the start keeps the air",
         {"b1", "m1", "b2", "m2"},
         "m1 m2"},
        {"a main that never locks: the backup is on air once the main is silent",
         {"b1", "b2", "b3", "b4"},
         ">b b3 b4",
         2},
        {"a main whose port failed at the start: the backup is on air at once",
         {"M-", "b1", "b2"},
         ">b b1 b2"},
        {"the main's read fails: the backup's next frame goes on air, none lost",
         agreed_then({"M-", "b7", "b8"}), "m1 m2 m3 m4 m5 m6 >b b7 b8"},
        {"the main loses its lock", agreed_then({"m7?", "b7", "b8"}), "m1 m2 m3 m4 m5 m6 >b b7 b8"},
        {"a frame the main lost comes from the backup", agreed_then({"m8", "b7", "b8", "m9"}),
         "m1 m2 m3 m4 m5 m6 m8 m9"},
        {"the main silent: the backup goes on as the quicker line, then takes over",
         agreed_then({"b7", "b8", "b9", "b10"}), "m1 m2 m3 m4 m5 m6 b7 >b b8 b9 b10"},
        {"the main comes back and takes over after five frames that match",
         agreed_then({"M-", "b7", "b8", "M+", "m8", "b9", "m9", "b10", "m10", "b11", "m11", "b12",
                      "m12", "b13", "m13", "m14"}),
         "m1 m2 m3 m4 m5 m6 >b b7 b8 b9 b10 b11 b12 >m b13 m14"},
        {"a backup lost while the main is fine changes nothing", agreed_then({"B-", "m7", "m8"}),
         "m1 m2 m3 m4 m5 m6 m7 m8"},
        {"both lost, then the main back", agreed_then({"M-", "B-", "M+", "m9", "m10"}),
         "m1 m2 m3 m4 m5 m6 >b >m m9 m10"},
        {"lines that disagree: only the main's frames, counted once",
         agreed_then({"m7", "bX", "m8", "bY", "m9", "bZ", "m10", "bW"}),
         "m1 m2 m3 m4 m5 m6 m7 m8 m9 != m10"},
        {"a disagreeing backup does not take over",
         agreed_then({"m7", "bX", "m8", "bY", "m9", "bZ", "M-", "bW", "bV"}),
         "m1 m2 m3 m4 m5 m6 m7 m8 m9 !="},
        {"a main back with another clock does not take back",
         agreed_then(
             {"M-", "b7", "M+", "mX", "b8", "mY", "b9", "mZ", "b10", "mW", "b11", "mV", "b12"}),
         "m1 m2 m3 m4 m5 m6 >b b7 b8 b9 != b10 b11 b12"},
        {"nor when the backup then falls silent",
         agreed_then({"M-", "b7", "M+", "mX", "b8", "mY", "b9", "mZ", "b10", "mW", "mV", "mU"}),
         "m1 m2 m3 m4 m5 m6 >b b7 b8 b9 != b10"},
        {"a backup that failed leaves the main that disagreed with it on air",
         agreed_then({"M-", "b7", "M+", "mX", "b8", "mY", "b9", "mZ", "b10", "B-", "mW"}),
         "m1 m2 m3 m4 m5 m6 >b b7 b8 b9 != b10 >m mW"},
        {"a frame the backup already put on air is not put on air again by the main",
         agreed_then({"b7", "M-", "b8"}), "m1 m2 m3 m4 m5 m6 b7 >b b8"},
        {"a late frame of the backup behind the main's newest never goes on air",
         agreed_then({"m8", "m9", "b7", "M-", "b10"}), "m1 m2 m3 m4 m5 m6 m8 m9 >b b10", 1},
        {"before the lines are matched, frames the backup brought while the main was silent are "
         "lost at the switch",
         {"m1", "m2", "b3", "b4", "b5", "b6"},
         "m1 m2 >b b5 b6",
         2},
    };
    for (const Row& row : rows) {
        CAPTURE(row.name);
        // A new merge for each row, because agreement, lock state and counters carry over from one
        // offer to the next.
        InputMerge merge;
        // Has to come before the check of the lost frames, since this call is what feeds the
        // merge.
        CHECK(run(row.steps, merge) == row.on_air);
        CHECK(merge.frames_lost_at_switches() == row.lost);
    }
}

TEST_CASE("a clock standing still is matched frame by frame, not with an older alike frame") {
    InputMerge merge;
    // Five pairs of the same text are used up before the main fails. The sixth bA has no partner,
    // so it must go on air as a new frame; matched with an older A it would be dropped as already
    // shown.
    CHECK(run({"mA", "bA", "mA", "bA", "mA", "bA", "mA", "bA", "mA", "bA", "M-", "bA", "bB"},
              merge) == "mA mA mA mA mA >b bA bB");
}

TEST_CASE("agreement, switches and disagreements are counted") {
    InputMerge merge;
    // The answer has three states: empty before anything was compared, then true or false. An
    // empty optional is unequal to both, so the later comparisons also demand that a value is
    // there.
    CHECK_FALSE(merge.agree().has_value());
    // The returned text is dropped here; what counts is the state left in the merge, which the
    // next two runs continue from.
    run(kAgreed, merge);
    CHECK(merge.agree() == true);
    // The backup takes over at b7, and the main returns once frames 8 to 12 have matched, five in
    // all: two switches.
    run({"M-", "b7", "M+", "m8", "b8", "m9", "b9", "m10", "b10", "m11", "b11", "m12", "b12"},
        merge);
    CHECK(merge.switches() == 2);
    CHECK(merge.on_air() == Input::main);
    // Four backup frames differ from the main's, yet they make up one disagreement.
    run({"m13", "bX", "m14", "bY", "m15", "bZ", "m16", "bW"}, merge);
    CHECK(merge.agree() == false);
    CHECK(merge.disagreements() == 1);
    // The earlier read failure must no longer be reported once the main is back on air.
    CHECK(merge.main_off_air_reason() == Reason::none);
}

namespace {

using torture::Clock;
using namespace std::chrono_literals;

// An entry is either bytes that arrived or a change of the line's state, which carries no bytes.
// Entries are filled by position, with reopened before lost.
struct LineRead {
    Clock::time_point at;
    std::string bytes;
    Input input;
    bool reopened = false;  // the line's reader starts again (after an unplug)
    bool lost = false;      // the line's reader fails: nothing comes until reopened
};

// One adapter's line from the console's frames: its own delay and cuts, a stray byte now and
// then, a frame spoilt now and then, and an unplugged stretch or two.
void add_line(const torture::Schedule& console, Input input, std::uint64_t seed,
              std::vector<LineRead>& reads) {
    // All draws for a line come from this one engine, so adding, removing or reordering a draw
    // changes everything after it for every seed.
    std::mt19937_64 random(seed);
    auto between = [&](int low, int high) {
        // Both bounds are included, so between(0, 400) hits zero once in 401 draws on average.
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // Drawn once and kept for the whole line. At most 30 ms, it stays under the 40 ms frame period
    // set in run_pair.
    const auto delay = std::chrono::microseconds(between(0, 30'000));
    Clock::time_point unplugged_until{};
    bool unplugged = false;
    for (const torture::SentFrame& f : console.frames) {
        const Clock::time_point at = f.delivered_at + delay;
        if (unplugged && at >= unplugged_until) {
            unplugged = false;
            reads.push_back({at - 1ms, {}, input, true, false});
        }
        // A line just plugged in again may be unplugged at the same frame. Both entries then have
        // the same time, and only their order in the list tells them apart.
        if (!unplugged && between(0, 400) == 0) {
            unplugged = true;
            // With deliveries 40 ms apart, 300 ms swallows 8 frames, counting the one at which the
            // line went, and 3000 ms swallows 75.
            unplugged_until = at + std::chrono::milliseconds(between(300, 3000));
            reads.push_back({at - 1ms, {}, input, false, true});
        }
        if (unplugged)
            continue;
        std::string bytes = f.bytes;
        if (between(0, 60) == 0)
            bytes.erase(static_cast<std::size_t>(between(0, static_cast<int>(bytes.size()) - 1)),
                        1);
        if (between(0, 60) == 0)
            bytes.insert(0, 1, static_cast<char>(between(0, 255)));
        // A cut at the full size delivers the frame in one early read. The lower bound of 1 needs
        // at least one byte left after the erasure above.
        const auto cut = static_cast<std::size_t>(between(1, static_cast<int>(bytes.size())));
        // The first part comes 1 to 3 ms early, so after an unplug it can sort ahead of the
        // reopening, 1 ms early, and be discarded with the closed line's reads.
        reads.push_back(
            {at - std::chrono::microseconds(between(1000, 3000)), bytes.substr(0, cut), input});
        if (cut < bytes.size())
            reads.push_back({at, bytes.substr(cut), input});
    }
}

struct PairOutcome {
    std::size_t on_air = 0;
    std::size_t wrong = 0;
    std::uint64_t switches = 0;
    std::uint64_t lost = 0;
};

PairOutcome run_pair(std::uint64_t seed) {
    torture::Conditions c;
    c.frames = 1500;
    c.min_period_ms = c.max_period_ms = 40;
    c.min_length = c.max_length = 8;
    c.toggling_status = true;
    c.split_share = 0;
    const torture::Schedule console = torture::make_schedule(seed, c);
    std::vector<LineRead> reads;
    add_line(console, Input::main, seed * 2 + 1, reads);
    add_line(console, Input::backup, seed * 2 + 2, reads);
    // Stable, so entries with equal times keep the order they were added in: a reopening stays
    // ahead of a loss at the same moment.
    std::stable_sort(reads.begin(), reads.end(),
                     [](const LineRead& a, const LineRead& b) { return a.at < b.at; });

    InputMerge merge;
    FrameAssembler assemblers[2];
    bool reading[2] = {true, true};
    PairOutcome outcome;
    std::size_t next = 0;  // console frames before this one are behind the air
    for (const LineRead& read : reads) {
        const int n = read.input == Input::main ? 0 : 1;
        if (read.lost) {
            reading[n] = false;
            // A fresh assembler keeps the start of a frame from before the unplug from being
            // joined to bytes that come after it.
            assemblers[n] = FrameAssembler();
            merge.set_locked(read.input, false, Reason::read_failed);
            continue;
        }
        if (read.reopened) {
            // The merge is not told here; it learns of the regained lock from the next frame
            // offered as locked.
            reading[n] = true;
            continue;
        }
        if (!reading[n])
            continue;
        // Taken before the bytes go in, because add can change it; the comparison after the loop
        // finds a lock lost within this read.
        const bool was_locked = assemblers[n].in_step();
        for (const AssemblyEvent& e : assemblers[n].add(read.bytes, read.at)) {
            if (e.kind != AssemblyEvent::Kind::frame)
                continue;
            // The add call has finished before the first event is handled, so all frames of one
            // read are offered with the lock state at the end of that read.
            if (!merge.offer(read.input, e.bytes, assemblers[n].in_step()).on_air)
                continue;
            ++outcome.on_air;
            // The search starts behind the last match, so a repeated or older frame finds no
            // partner unless a later one begins alike. With next at 10 and a match at 12, frames
            // 10 and 11 count as skipped, not wrong, and next becomes 13. Only the first six bytes
            // are compared.
            std::size_t i = next;
            while (i < console.frames.size() &&
                   console.frames[i].bytes.compare(0, 6, e.bytes, 0, 6) != 0)
                ++i;
            // A frame without a partner leaves next where it was, so one wrong frame does not
            // spoil the search for those after it.
            if (i == console.frames.size())
                ++outcome.wrong;
            else
                next = i + 1;
        }
        if (was_locked && !assemblers[n].in_step())
            merge.set_locked(read.input, false, Reason::lock_lost);
    }
    outcome.switches = merge.switches();
    outcome.lost = merge.frames_lost_at_switches();
    return outcome;
}

}  // namespace

TEST_CASE(
    "two lines with their own faults: every frame on air was sent, in order, across the "
    "switches") {
    std::uint64_t switches = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        CAPTURE(seed);
        const PairOutcome outcome = run_pair(seed);
        CHECK(outcome.wrong == 0);
        // Out of 1500 frames sent; without this, a merge that put nothing on air would pass the
        // check for wrong frames.
        CHECK(outcome.on_air > 1000);
        switches += outcome.switches;
    }
    // Summed over all seeds, as a single pair may run without a switch; it shows that the order
    // was really tested across switches.
    CHECK(switches > 20);
}
