#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timer/check_byte.h"
#include "timer/hold_reason.h"
#include "timer/line_buffer.h"
#include "timer/phase_hunt.h"

// What the assembler hands out, in the order it happened.
struct AssemblyEvent {
    enum class Kind {
        chunk,  // bytes read, counted and logged as one read ("读取 #n"), exactly as they came
        frame,  // one whole frame of the console, in phase: to decode and put on air
        held_back,  // bytes that will not go on air, and why
    };
    Kind kind;
    std::string bytes;
    HoldReason reason = HoldReason::out_of_step;  // held_back only
    // frame only: true when it went out with the read that brought its last byte; false when it
    // went out later (after a silence ended the bytes that confirmed it).
    bool at_last_byte = false;

    bool operator==(const AssemblyEvent&) const = default;
};

// Where the frame lock stands.
enum class LockState {
    hunting,     // no phase: looking for a run of frames that continue each other
    confirming,  // a run has begun but is not long enough to prove its phase
    locked,      // the phase is known: frames are counted byte by byte, whatever the reads
    lost,        // the evidence failed in phase: the last good clock holds while the phase is
                 // looked for again, near the old one first
};

std::string_view lock_state_name(LockState state);

// Turns the bytes of the serial line, with the moments they arrived, into reads to log and whole
// frames to decode. The console's frames carry no delimiter, and the adapter, driver and device
// server cut and pack them as they like, so the bytes are the evidence and timing only a hint:
// - hunting: a run of four frames of one length, back to back, each continuing the one before
//   (clock_continuity.h), proves the length and the phase (phase_hunt.h); its newest frame goes
//   on air;
// - locked: frames are counted from that phase across reads of any size; one goes on air at its
//   last byte when it continues the frame before it and the bytes after it (if any came) can
//   start the next; one whose clock jumps (a reset, a clock set, a new period) or whose head
//   changed waits for the next frame to confirm it; one that fails its learned check byte is held
//   back and the count goes on;
// - lost: a frame in phase that is unsound, or a jump the next frame does not confirm, means
//   bytes were added or lost. The last good clock holds; a frame at the old phase that continues
//   it, two frames at a new one, three of a new length, or a fresh run of four regains the lock.
// Several frames read at once are each judged in turn; beyond eight, only the newest goes on air
// (the reader fell behind).
class FrameAssembler {
public:
    using Clock = std::chrono::steady_clock;
    using Events = std::vector<AssemblyEvent>;
    // After this much quiet the first byte usually starts a frame: the console paused, or
    // stopped mid-frame and began again.
    static constexpr std::chrono::milliseconds kSilence = phase_hunt::kSilence;
    // The most bytes held back in one piece while hunting (the hunt keeps far fewer: a run of
    // the longest frames followed back); a line that never agrees is let go in such pieces.
    static constexpr std::size_t kMaxGroupBytes = 4096;

    Events add(std::string_view bytes, Clock::time_point now);

    // Reading ends (a read failure, or the reader stops): whatever was gathered is held back;
    // nothing carries over. Quiet alone decides nothing (a piece may wait for its rest as long as
    // the adapter holds it), so the assembler needs no wake-up of its own: an idle line wakes
    // nobody.
    Events flush();

    std::optional<std::size_t> frame_length() const { return length_; }
    bool in_step() const { return state_ == LockState::locked; }
    LockState state() const { return state_; }
    std::optional<CheckRule> check_rule() const { return check_.rule(); }

private:
    struct Frame {
        std::string bytes;
        Clock::time_point at;  // when its last byte arrived
    };

    void assemble(Events& events);
    bool track(Events& events);
    bool regain(Events& events);
    bool returns_with_last_frame(std::size_t end) const;
    bool resumes_after_silence(std::size_t end) const;
    std::optional<std::size_t> regain_near(std::size_t end) const;
    bool regains_at_old_length(std::size_t end) const;
    void lock_on(std::size_t length, std::size_t end, Events& events);
    void lose_lock();
    void disprove_reads(Clock::time_point at);
    void note_silence();
    bool jump_is_a_shift(std::string_view frame) const;
    // Of two frames one after the other: the console's toggling flag flipped (or it has none).
    bool flag_flipped(std::string_view before, std::string_view after) const;
    bool other_phase_moved(std::string_view seen, Clock::duration elapsed) const;
    bool standing_turned_elsewhere(std::string_view frame, Clock::time_point at) const;
    void put_on_air(std::size_t length, Events& events);
    HoldReason searching_reason() const;
    phase_hunt::CheckFilter check_filter() const;
    void trim(Events& events);
    void take_front(std::size_t count, HoldReason reason, Events& events);
    std::string drop_front(std::size_t count);

    LineBuffer line_;
    LockState state_ = LockState::hunting;
    bool ever_locked_ = false;
    std::optional<std::size_t> length_;
    std::optional<Frame> last_good_;
    // The frame on air right before the last good one, byte for byte before it on the line
    // (empty: bytes were held back between them, or the lock is new).
    std::string older_good_;
    bool next_adjoins_ = false;
    // A frame in phase whose clock or head jumped, until the next frame shows which is right.
    std::optional<Frame> jump_;
    int jumps_in_a_row_ = 0;
    int frames_in_lock_ = 0;
    // Steps at which the clock moved and went on since the lock was taken (or in the run that
    // took it): once there are enough, the phase is shown by content, not by timing.
    int moves_in_lock_ = 0;
    // The reads began at a phase whose standing clock the content then showed to be another
    // phase's: until a clock that moved proves a phase, the reads are not believed again (an
    // adapter or device server that starts every read at the same wrong byte).
    bool reads_disproved_ = false;
    Clock::time_point disproved_at_{};
    // The lock was taken on a standing clock that only the reads placed.
    bool lock_on_reads_ = false;
    // Bytes read since the lock was last held.
    std::size_t unlocked_bytes_ = 0;
    // The status flag the console toggles with every frame, once seen (0: none).
    unsigned char toggled_ = 0;
    // Lost: frames of the old length may start where (pos % length) is this, or where the bytes
    // after the last silence began.
    std::optional<std::size_t> old_phase_;
    std::optional<std::size_t> silence_phase_;
    // Window ends up to here were searched already.
    std::size_t searched_to_ = 0;
    // The last read brought more whole frames than a console sends between two reads: each is
    // judged, but only the newest goes on air.
    bool behind_ = false;
    CheckByteLearner check_;
};
