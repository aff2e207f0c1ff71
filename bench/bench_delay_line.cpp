// The delay lines as the engine runs them: three ways out, each behind its own line, fed the
// same readings at the console's pace from one thread as the publish point does.
//
//   bench_delay_line [--frames N] [--hz H] [--delay-ms D]   the release error: when each way
//                                                          out got a reading, minus its arrival
//                                                          plus the delay; p50, p99, max
//   bench_delay_line --memory [--hz H] [--delay-ms D]      what three lines holding a full
//                                                          delay cost: the process's resident
//                                                          memory before and after
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "publish/delay_line.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each way out has a line and, in release_error, a meter of its own.
constexpr int kWaysOut = 3;

// By default the release test plays 1000 frames in 40 s, then waits 2.2 s for the last ones to
// come out.
struct Options {
    int frames = 1000;
    int hz = 25;
    int delay_ms = 2000;
    bool memory = false;
};

// Notes how late each reading came against its due time.
class LatenessMeter : public Publisher {
public:
    // The meter works out due times itself, so it must be given the same delay as the line in
    // front of it.
    explicit LatenessMeter(std::chrono::milliseconds delay) : delay_(delay) {}
    void publish(const PublishedReading& reading) override {
        // Read before the lock is taken, so waiting for the mutex does not count as lateness.
        const auto now = Clock::now();
        // The arrival was stamped in reading(). A release before its due time gives a negative
        // value, which would show in the printed minimum.
        const auto due = reading.clock->clock.received.steady + delay_;
        std::lock_guard lock(mutex_);
        lateness_us_.push_back(std::chrono::duration<double, std::micro>(now - due).count());
    }
    std::vector<double> lateness_us() const {
        std::lock_guard lock(mutex_);
        return lateness_us_;
    }

private:
    const std::chrono::milliseconds delay_;
    mutable std::mutex mutex_;
    std::vector<double> lateness_us_;
};

// The texts stay the same; what changes is the sequence and the arrival time, stamped here at the
// moment of making. LatenessMeter reads that time through the clock pointer, so it must be set.
PublishedReading reading(std::uint64_t sequence) {
    PublishedReading published;
    published.sequence = sequence;
    published.reading.quarter_time = "09:59";
    published.reading.attack_time = "24";
    published.reading.game_clock = "09:59.9";
    published.reading.shot_clock = "24.0";
    published.reading.status_code = "0";
    published.reading.interval_code = "0";
    auto update = std::make_shared<ClockUpdate>();
    update->clock.seq = sequence;
    update->clock.received = FrameArrival::now();
    published.clock = std::move(update);
    return published;
}

// The second number in statm is the resident size in pages; with 4096-byte pages each one counts
// as 4 KB.
long resident_kb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Takes the value at the nearest rank, without interpolation: for 1000 values p50 is index 500 and
// p99 index 989. The values are passed by copy, so the caller's order is kept.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

int release_error(const Options& o) {
    const std::chrono::milliseconds delay(o.delay_ms);
    // The meters are kept here as well as in the lines, so their figures can be read at the end.
    std::vector<std::shared_ptr<LatenessMeter>> meters;
    std::vector<std::unique_ptr<DelayedPublisher>> lines;
    for (int i = 0; i < kWaysOut; ++i) {
        meters.push_back(std::make_shared<LatenessMeter>(delay));
        lines.push_back(std::make_unique<DelayedPublisher>(
            std::vector<std::shared_ptr<Publisher>>{meters.back()}));
        lines.back()->line().set_delay(delay);
    }
    const auto period = std::chrono::microseconds(1'000'000 / o.hz);
    // Each wake-up time is a whole number of periods from the start, so the time spent publishing
    // does not add up to a slower pace.
    auto next = Clock::now();
    for (int n = 1; n <= o.frames; ++n) {
        std::this_thread::sleep_until(next);
        next += period;
        // One reading goes to all the lines with a single arrival time, so the lateness of the
        // later lines includes the time taken to hand it to the earlier ones.
        const PublishedReading published = reading(static_cast<std::uint64_t>(n));
        for (auto& line : lines)
            line->publish(published);
    }
    // The last reading is due one full delay after it arrived; the extra 200 ms leaves room for a
    // late release, which would otherwise be missing from the counts.
    std::this_thread::sleep_for(delay + std::chrono::milliseconds(200));
    std::vector<double> all;
    for (int i = 0; i < kWaysOut; ++i) {
        const std::vector<double> late = meters[i]->lateness_us();
        std::printf("way out %d: %zu of %d released, p50 %.0f us, p99 %.0f us, max %.0f us\n",
                    i + 1, late.size(), o.frames, percentile(late, 0.5), percentile(late, 0.99),
                    *std::max_element(late.begin(), late.end()));
        all.insert(all.end(), late.begin(), late.end());
    }
    std::printf("all: %zu releases, p50 %.0f us, p99 %.0f us, max %.0f us, min %.0f us\n",
                all.size(), percentile(all, 0.5), percentile(all, 0.99),
                *std::max_element(all.begin(), all.end()),
                *std::min_element(all.begin(), all.end()));
    return 0;
}

int memory(const Options& o) {
    const std::chrono::milliseconds delay(o.delay_ms);
    // As many readings as arrive during one delay, 25 × 2000 / 1000 = 50 by default, but no more
    // than a line's own limit.
    const int held = static_cast<int>(
        std::min<long>(DelayLine::kHeldLimit, static_cast<long>(o.hz) * o.delay_ms / 1000));
    std::vector<std::unique_ptr<DelayedPublisher>> lines;
    // One sink serves all three lines, since the lateness it notes is not used here.
    auto sink = std::make_shared<LatenessMeter>(delay);
    for (int i = 0; i < kWaysOut; ++i) {
        lines.push_back(
            std::make_unique<DelayedPublisher>(std::vector<std::shared_ptr<Publisher>>{sink}));
        lines.back()->line().set_delay(delay);
    }
    // Taken after the lines are built, so the difference shows what the readings add, not the
    // lines themselves. The second figure follows right after the filling, which has to take less
    // than the delay for all readings to be still held.
    const long before = resident_kb();
    // The readings of a full delay, each way out holding every one; the pace does not change
    // what is held.
    for (int n = 1; n <= held; ++n) {
        const PublishedReading published = reading(static_cast<std::uint64_t>(n));
        for (auto& line : lines)
            line->publish(published);
    }
    const long after = resident_kb();
    // Resident memory grows in whole pages, so the figure per reading is rough when few are held.
    // A rise of 150 KB over 50 readings and three ways out comes to 1024 bytes.
    std::printf(
        "%d readings held by each of %d ways out (%d ms at %d Hz): resident %ld KB -> "
        "%ld KB, +%ld KB (%.0f bytes a reading a way out)\n",
        static_cast<int>(lines[0]->line().held()), kWaysOut, o.delay_ms, o.hz, before, after,
        after - before, (after - before) * 1024.0 / (static_cast<double>(held) * kWaysOut));
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The one option without a value, so it is handled before the check that a value follows.
        if (arg == "--memory") {
            o.memory = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", arg.c_str());
            return 2;
        }
        const int value = std::atoi(argv[++i]);
        if (arg == "--frames")
            o.frames = value;
        else if (arg == "--hz")
            o.hz = value;
        else if (arg == "--delay-ms")
            o.delay_ms = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    if (o.frames < 1 || o.hz < 1 || o.delay_ms < 0) {
        std::fprintf(stderr, "frames and hz must be positive, the delay not negative\n");
        return 2;
    }
    // The memory test works out its own number of readings from rate and delay, so --frames has no
    // effect on it.
    return o.memory ? memory(o) : release_error(o);
}
