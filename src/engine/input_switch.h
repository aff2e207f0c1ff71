#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "log/failure_throttle.h"
#include "shared/frame_arrival.h"
#include "timer/input_merge.h"

// The main and the backup input of one console meet here: each reader's frames go through the
// merge (timer/input_merge.h), and those it puts on air go on to be decoded and published, one
// at a time whichever reader thread brings them. Logs the switches and the disagreements,
// throttled like the other repeats, and counts them for the status answers.
class InputSwitch {
public:
    using Input = InputMerge::Input;
    using LogSink = std::function<void(std::string_view)>;
    // Decodes and publishes one frame; true when it went on air.
    using Publish = std::function<bool(std::string_view hex, const FrameArrival& arrival)>;
    // The clock of a frame as the disagreement line names it.
    using ClockText = std::function<std::string(std::string_view hex)>;

    InputSwitch(LogSink log, Publish publish, ClockText clock_text);

    // A new pair of connections: nothing is known of either line yet.
    void reset(std::string main_port, std::string backup_port);
    void set_port(Input input, std::string port);

    // A whole frame of `input` (in step, so that input is locked); `other_locked`: where the
    // other input's frame lock stands. True when the frame is on air, from this input or, already,
    // from the other.
    bool frame(Input input, std::string_view hex, const FrameArrival& arrival, bool other_locked);
    // The input stopped delivering (a read failure, its port closed).
    void input_down(Input input, InputMerge::Reason reason);

    // The input whose frames go on air.
    Input on_air() const { return on_air_.load(std::memory_order_relaxed); }
    // Nothing until the lines have been compared.
    std::optional<bool> agree() const;
    std::uint64_t switches() const { return switches_.load(std::memory_order_relaxed); }
    std::uint64_t disagreements() const { return disagreements_.load(std::memory_order_relaxed); }
    std::uint64_t frames_lost() const { return frames_lost_.load(std::memory_order_relaxed); }
    // Frames of the backup that went on air.
    std::uint64_t backup_frames_on_air() const {
        return backup_on_air_.load(std::memory_order_relaxed);
    }

private:
    void report(const std::optional<InputMerge::Switch>& change,
                std::chrono::steady_clock::time_point now);
    void take_counts();

    LogSink log_;
    Publish publish_;
    ClockText clock_text_;
    mutable std::mutex mutex_;
    InputMerge merge_;
    std::string main_port_;
    std::string backup_port_;
    FailureThrottle to_backup_lines_;
    FailureThrottle to_main_lines_;
    FailureThrottle disagreement_lines_;
    std::atomic<Input> on_air_{Input::main};
    // -1: not compared yet, 0: they disagree, 1: they agree.
    std::atomic<int> agree_{-1};
    std::atomic<std::uint64_t> switches_{0};
    std::atomic<std::uint64_t> disagreements_{0};
    std::atomic<std::uint64_t> frames_lost_{0};
    std::atomic<std::uint64_t> backup_on_air_{0};
    // Counts of the merges before the last reset.
    std::uint64_t switches_before_ = 0;
    std::uint64_t disagreements_before_ = 0;
    std::uint64_t lost_before_ = 0;
};
