#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timer/frame_pace.h"
#include "timer/hold_reason.h"

// What the assembler hands out, in the order it happened.
struct AssemblyEvent {
    enum class Kind {
        chunk,  // bytes read, counted and logged as one read ("读取 #n"), exactly as they came
        frame,  // one whole frame of the console, in step: to decode and put on air
        held_back,  // bytes that will not go on air, and why
    };
    Kind kind;
    std::string bytes;
    HoldReason reason = HoldReason::out_of_step;  // held_back only
    // frame only: true when it went out with the read that brought its last byte; false when
    // the evidence was weak and it waited for the quiet behind it.
    bool at_last_byte = false;

    bool operator==(const AssemblyEvent&) const = default;
};

// Turns the bytes of the serial line, with the moments they arrived, into reads to log and whole
// frames to decode. The console's frames carry no delimiter and no check byte to rely on, so a
// frame goes on air only when its boundaries are shown by the line itself:
// - the frame length and the console's pace are learned from bursts that stood alone on the
//   line (FramePace); nothing goes on air before;
// - in step, bytes are counted from the last frame boundary, and a boundary counts only where a
//   read ends exactly on it. A frame whose pieces came close together after a clear gap goes out
//   with its last byte; one whose pieces lay further apart waits until the line has been quiet
//   for longer than any gap inside it, since a frame boundary the count missed (a lost byte)
//   would stand inside it as the longest gap;
// - a frame whose first two bytes (status and interval) differ from the console's goes on air
//   only when the next frame agrees with it: bytes out of step start with other bytes;
// - several frames read at once after a stall (a backlog) go on air as the newest; read at once
//   with no stall to gather them, they are one longer frame;
// - a piece whose rest does not come in time, a count whose boundaries fall inside reads twice in
//   a row, or a length that does not fit put the assembler out of step: nothing goes on air
//   until a group of exactly one frame's length stands apart on the line, with the head of the
//   last frame that came as a burst of its own, and the next frame, counted from it, is shown as
//   above.
class FrameAssembler {
public:
    using Clock = std::chrono::steady_clock;
    using Events = std::vector<AssemblyEvent>;
    static constexpr std::chrono::milliseconds kQuietGap = FramePace::kQuietGap;
    // A line that never falls quiet is cut here, held back.
    static constexpr std::size_t kMaxGroupBytes = 4096;

    // Bytes read at `now`. A held piece is joined even past its time: only advance() gives it
    // up, for bytes read late may have waited in the port while the reader was held up.
    Events add(std::string_view bytes, Clock::time_point now);

    // Nothing arrived up to `now` (the reader woke with nothing to read).
    Events advance(Clock::time_point now);

    // Reading ends (a read failure): whatever was gathered is held back; nothing carries over.
    Events flush();

    // When advance() next has something to do; none while nothing is gathered or waiting.
    std::optional<Clock::time_point> next_deadline() const;

    std::optional<std::size_t> frame_length() const { return length_; }
    bool in_step() const { return in_step_; }

private:
    // Bytes counted from the last boundary, not yet a whole number of frames.
    struct Span {
        std::string bytes;
        Clock::duration lead_gap{};       // from the boundary to the first read
        Clock::duration max_inner_gap{};  // the longest gap between its reads
        int crossing_reads = 0;           // reads with a counted boundary inside them
    };
    // A counted frame that waits for the quiet behind it.
    struct Waiting {
        std::string frame;
        Clock::time_point until;
    };

    HoldReason held_reason() const;
    void note_lone_head(const std::string& head);
    std::optional<std::string> lone_head() const;
    void end_burst(Events& events);
    void end_group(Events& events);
    void add_in_step(std::string_view bytes, Clock::time_point now, Events& events);
    void land(Clock::time_point now, Events& events);
    bool after_stall(Clock::duration lead_gap, std::size_t frames) const;
    void put_on_air(std::string frame, bool at_last_byte, Events& events);
    void lose_step(HoldReason reason, Events& events);

    FramePace pace_;
    std::optional<std::size_t> length_;
    // pace_'s bounds for length_, taken when either changes.
    Clock::duration inner_bound_{};
    Clock::duration hold_time_{};
    bool in_step_ = false;
    std::optional<Clock::time_point> last_arrival_;

    // The current burst (bytes since the line was last quiet for kQuietGap), for the learner.
    std::size_t burst_bytes_ = 0;
    std::optional<Clock::duration> burst_gap_before_;
    std::string burst_head_;  // its first two bytes
    // The first two bytes of the last bursts of exactly one frame's length; lone_head() is
    // theirs while they agree.
    static constexpr std::size_t kLoneHeads = 2;
    std::vector<std::string> lone_heads_;

    // Out of step: bytes since the last gap too long to lie inside a frame (while the length is
    // unknown, since the last quiet gap).
    std::string group_;
    std::optional<Clock::duration> group_gap_before_;
    std::optional<std::string> group_lone_head_;  // lone_head() when the group began

    // In step.
    Span span_;
    Clock::time_point boundary_at_{};
    std::optional<Waiting> waiting_;
    bool after_backlog_ = false;  // the last span held several frames
    std::string console_head_;    // the first two bytes of the console's frames
    std::optional<std::string> new_head_;
};
