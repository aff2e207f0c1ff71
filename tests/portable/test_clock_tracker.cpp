// Whether the clocks run and which game events fire, from frames on air and their times: a
// console at 10 and 25 frames a second, standing clocks, repeats, resets, expiry, the period's
// end, the operator setting a clock, and a silence with the console's return.
#include <doctest/doctest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/clock_tracker.h"

namespace {

// One thing that happens to the tracker: a frame with both clock values, or the connection turning
// live or stale. The two values are read for frames and ignored for the other kinds.
struct Step {
    enum class Kind { frame, live, stale } kind = Kind::frame;
    int at_ms = 0;
    std::int64_t game_ms = 0;
    std::int64_t shot_ms = 0;
};

using Steps = std::vector<Step>;

Steps& operator+=(Steps& steps, const Steps& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Takes the left side by value, so joining stretches in the table leaves the operands as they
// were.
Steps operator+(Steps steps, const Steps& more) {
    return steps += more;
}

// Frames every `period_ms` from `from_ms` up to `to_ms`; each clock shows its value truncated to
// the tenth, counting down from its start while `running`, as a console does.
Steps frames(int from_ms, int to_ms, int period_ms, std::int64_t game, std::int64_t shot,
             bool game_runs = true, bool shot_runs = true) {
    // Both ends are included, so 0 to 2000 by 100 gives 21 frames. The first frame shows the start
    // value itself; a stretch that continues an earlier one must therefore be given a value
    // already counted down, as in `k959 - 600` at 600 ms after a run that started at 0.
    Steps steps;
    for (int t = from_ms; t <= to_ms; t += period_ms) {
        // Integer division drops the part below a tenth. At 40 ms, the frames at 0, 40 and 80 show
        // 0 ms run, those at 120 and 160 show 100, and 200 to 280 show 200: each tenth is repeated
        // two or three times.
        const std::int64_t ran = (t - from_ms) / 100 * 100;
        steps.push_back(
            {Step::Kind::frame, t, game_runs ? game - ran : game, shot_runs ? shot - ran : shot});
    }
    return steps;
}

// Frames keep coming every 100 ms with unchanged values, which is how a stopped clock differs from
// silence. Equal bounds give a single frame.
Steps standing(int from_ms, int to_ms, std::int64_t game, std::int64_t shot) {
    return frames(from_ms, to_ms, 100, game, shot, false, false);
}

Step live_at(int at_ms) {
    return {Step::Kind::live, at_ms, 0, 0};
}

Step stale_at(int at_ms) {
    return {Step::Kind::stale, at_ms, 0, 0};
}

// What the steps made fire, each as "name@ms".
std::vector<std::string> play(ClockTracker& tracker, const Steps& steps) {
    // The tracker is the caller's and keeps its state from step to step, so the steps must be in
    // time order.
    std::vector<std::string> fired;
    for (const Step& step : steps) {
        std::vector<GameEvent> events;
        switch (step.kind) {
            case Step::Kind::frame:
                // Times are counted from the clock's epoch, not from now: nothing sleeps and the
                // results do not depend on the machine's speed.
                events = tracker.on_frame(
                    step.game_ms, step.shot_ms,
                    ClockTracker::Clock::time_point{} + std::chrono::milliseconds(step.at_ms));
                break;
            case Step::Kind::live:
                // set_live takes no time; the "@ms" of its events comes from the step alone.
                events = tracker.set_live(true);
                break;
            case Step::Kind::stale:
                events = tracker.set_live(false);
                break;
        }
        // One step may fire several events; they keep the tracker's order and share the step's
        // time.
        for (GameEvent event : events)
            fired.push_back(std::string(game_event_name(event)) + "@" + std::to_string(step.at_ms));
    }
    return fired;
}

constexpr std::int64_t k959 = 599300;  // 09:59.3
constexpr std::int64_t k500 = 300000;  // 05:00.0

}  // namespace

TEST_CASE("running, stopped and the game events") {
    struct Case {
        const char* name;
        Steps steps;
        // Compared whole and in order, so an extra event fails a case as surely as a missing one.
        std::vector<std::string> fired;
        // State after the last step; nullopt means the frames have not yet shown whether the clock
        // runs.
        std::optional<bool> game_running;
        std::optional<bool> shot_running;
    };
    // Events can fire only when a step arrives, so a stop is dated by the first frame at least 250
    // ms after the last change. At 10 Hz, with the last change at 500, the frame at 700 is 200 ms
    // later and the one at 800 fires. At 25 Hz, with the last change at 1000, 1240 is too early
    // and 1280 fires. A drop counts as running when it fits the time passed: 2000 ms less after
    // 2000 ms does, 1100 ms less after 100 ms does not.
    const std::vector<Case> cases{
        {"10 Hz running: known at the first change, no start without a stop before it",
         frames(0, 2000, 100, k959, 14500),
         {},
         true,
         true},
        {"25 Hz running: each tenth two or three times is still running",
         frames(0, 2000, 40, k959, 14500),
         {},
         true,
         true},
        {"a clock seen standing for less than 250 ms is not known yet",
         standing(0, 200, k500, 24000),
         {},
         std::nullopt,
         std::nullopt},
        {"a clock standing for 250 ms of frames is stopped",
         standing(0, 300, k500, 24000),
         {},
         false,
         false},
        {"repeats while running are not stopped before 250 ms",
         frames(0, 500, 100, k959, 14500) + standing(600, 700, k959 - 500, 14000),
         {},
         true,
         true},
        {"stopped once it stood 250 ms",
         frames(0, 500, 100, k959, 14500) + standing(600, 900, k959 - 500, 14000),
         {"clock_stopped@800"},
         false,
         false},
        {"25 Hz: stopped 250 ms after the last change, started on the next",
         frames(0, 1000, 40, k959, 14500) +
             frames(1040, 1600, 40, k959 - 1000, 13500, false, false) +
             frames(1640, 2000, 40, k959 - 1100, 13400),
         {"clock_stopped@1280", "clock_started@1640"},
         true,
         true},
        {"started from standing",
         standing(0, 500, k500, 24000) + frames(600, 1000, 100, k500 - 100, 23900),
         {"clock_started@600"},
         true,
         true},
        {"shot clock reset to 24 while running",
         frames(0, 500, 100, k959, 9000) + frames(600, 1000, 100, k959 - 600, 24000),
         {"shot_reset@600"},
         true,
         true},
        {"shot clock reset to 14 while running",
         frames(0, 500, 100, k959, 5000) + frames(600, 1000, 100, k959 - 600, 14000),
         {"shot_reset@600"},
         true,
         true},
        {"shot clock reset to 24 on a standing clock",
         standing(0, 500, k500, 3000) + standing(600, 1000, k500, 24000),
         {"shot_reset@600"},
         false,
         false},
        {"shot clock runs out while the game clock runs on",
         frames(0, 300, 100, k959, 300) + frames(400, 700, 100, k959 - 400, 0, true, false),
         {"shot_expired@300"},
         true,
         false},
        {"shot clock set to 0 on a standing clock is no expiry",
         standing(0, 500, k500, 5000) + standing(600, 1000, k500, 0),
         {},
         false,
         false},
        {"period end: the game clock runs out, then stands",
         frames(0, 300, 100, 300, 24000) + standing(400, 800, 0, 23600),
         {"period_end@300", "clock_stopped@600"},
         false,
         false},
        {"a jump on a standing clock is no start and stop",
         standing(0, 500, k500, 24000) + standing(600, 1500, k500 - 60000, 24000),
         {},
         false,
         false},
        {"a jump down by a second and a tenth is no tick",
         standing(0, 500, k500, 24000) + standing(600, 1500, k500 - 1100, 24000),
         {},
         false,
         false},
        {"a jump while running keeps it running",
         frames(0, 500, 100, 240000, 14500) + frames(600, 1000, 100, k500, 13900),
         {},
         true,
         true},
        {"frames lost from a running clock are no jump",
         frames(0, 500, 100, k959, 14500) + frames(2500, 3000, 100, k959 - 2500, 12000),
         {},
         true,
         true},
        {"silence and return: stale and live, running unknown until frames show it",
         Steps{live_at(0)} + frames(0, 500, 100, k959, 14500) + Steps{stale_at(3500)} +
             Steps{live_at(4000)} + standing(4000, 4000, k959 - 4000, 10500),
         {"live@0", "stale@3500", "live@4000"},
         std::nullopt,
         std::nullopt},
        {"after the return a running clock is known again without a start event",
         Steps{live_at(0)} + standing(0, 500, k959, 14500) + Steps{stale_at(3500)} +
             Steps{live_at(4000)} + frames(4000, 4500, 100, k959 - 100, 14400),
         {"live@0", "stale@3500", "live@4000"},
         true,
         true},
        {"stale is told once, live once",
         Steps{stale_at(0), live_at(10), live_at(20), stale_at(30), stale_at(40)},
         {"live@10", "stale@30"},
         std::nullopt,
         std::nullopt},
        {"the period ended during the silence",
         Steps{live_at(0)} + frames(0, 500, 100, 2000, 2000) +
             Steps{stale_at(3500), live_at(4000)} + standing(4000, 4000, 0, 1500),
         {"live@0", "stale@3500", "live@4000", "period_end@4000"},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        // A new tracker for each case: it starts not live and with both clocks unknown, which is
        // why a first `stale` fires nothing and a first `live` does.
        ClockTracker tracker;
        // Must come before the two state checks, since play is what drives the tracker. The
        // silence cases rest on what it keeps: going stale forgets whether the clocks ran, so a
        // clock found running afterwards gives no start event, yet the last value survives, so
        // 1500 ms before the silence and 0 after it still fires period_end.
        CHECK(play(tracker, c.steps) == c.fired);
        CHECK(tracker.game_running() == c.game_running);
        CHECK(tracker.shot_running() == c.shot_running);
    }
}
