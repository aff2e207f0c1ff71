#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timer/serial_chunker.h"

// What the assembler hands out, in the order it happened.
struct AssemblyEvent {
    enum class Kind {
        chunk,  // bytes read, counted and logged as one read ("读取 #n"), exactly as they came
        frame,  // a whole frame to decode
        superseded,  // older whole frames read together with a newer one, not decoded
        discard,     // bytes already logged that will never be decoded ("丢弃不完整数据")
    };
    Kind kind;
    std::string bytes;

    bool operator==(const AssemblyEvent&) const = default;
};

// Turns the bytes of the serial line, with the moments they arrived, into reads to log and whole
// frames to decode.
//
// Until the console's frame length is known, a chunk ends after the quiet gap (or at the cap) and
// is decoded as it is. Once the last kLearnChunks chunks all ended by quiet with the same length
// L, frames are L bytes long: a frame is decoded as soon as its L-th byte is in, without waiting
// for quiet, and a USB adapter's burst timer can no longer put the tail of a frame on air as a
// clock of its own:
// - a piece shorter than L that ends by quiet is held and joined with what comes next within
//   kHoldTime; a held piece nothing completes in time is discarded;
// - several whole frames read at once (a backlog after a stall) decode as the newest;
// - bytes beyond a frame in the same burst are held like any piece, for a fast console's next
//   head comes right behind a late tail, often in the same read. The console has lengthened its
//   frame when they ran past a frame read whole and nothing completes them in time, or the next
//   two reads are each as long as that read: the length is forgotten. (A tail and the next
//   head may add up to such a read once, so the frame the first one completes is not decoded:
//   skipped as older when the next frame follows, discarded when the length is forgotten.)
// - a held piece nothing completes in time is dropped; when its rest comes late after all (the
//   next read is no whole frame but holds that many bytes), the rest is dropped too, so the
//   frames after it stay in step;
// - kMaxDoubts held pieces discarded with no frame between them mean the frame has changed too
//   (a shorter one never completes): the length is forgotten.
// - a console that shortens its frame while sending more than one frame per hold time completes
//   every held piece with the next frame's head, and no piece is ever dropped: kLearnChunks
//   bursts in a row of one other length S, each ended by quiet, are what learning takes, so the
//   frame length becomes S at once. Until then (at most kLearnChunks - 1 frames) frames are cut
//   across the console's; a burst that merely splits frames does not repeat its length that
//   often.
// When the length is forgotten, what is gathered is discarded and learning starts again; each
// read is decoded as it is meanwhile.
class FrameAssembler {
public:
    using Clock = std::chrono::steady_clock;
    using Events = std::vector<AssemblyEvent>;
    static constexpr std::chrono::milliseconds kQuietGap = SerialChunker::kQuietGap;
    static constexpr std::chrono::milliseconds kHoldTime{50};
    static constexpr int kLearnChunks = 8;
    static constexpr std::size_t kMinFrameBytes = 6;
    static constexpr std::size_t kMaxFrameBytes = 64;
    static constexpr int kMaxDoubts = 3;

    // Bytes read at `now`. A chunk whose quiet gap passed before `now` ends first; a held piece
    // is joined even past its time: only advance() drops it, for bytes read late may have
    // waited in the port while the reader was held up (a loaded machine), and a dropped piece
    // costs a frame, or the frame length.
    Events add(std::string_view bytes, Clock::time_point now);

    // Nothing arrived up to `now` (the reader woke with nothing to read): ends a chunk whose
    // quiet gap has passed, drops a held piece whose time is up.
    Events advance(Clock::time_point now);

    // Reading ends (a read failure): whatever was gathered is a chunk of its own; it is decoded
    // only while the frame length is unknown, as any chunk then.
    Events flush();

    // When advance() next has something to do; none while nothing is gathered or held.
    std::optional<Clock::time_point> next_deadline() const;

    // The learned frame length.
    std::optional<std::size_t> frame_length() const { return frame_length_; }

private:
    // Chunks in a row of one length: kLearnChunks of one length within the frame's bounds tell
    // the console's frame length.
    class LengthRun {
    public:
        // True when this chunk completes such a run (which then starts again).
        bool add(std::size_t bytes);
        void reset() { *this = LengthRun(); }

    private:
        std::size_t bytes_ = 0;
        int count_ = 0;
    };

    void gather(std::string_view bytes, Clock::time_point now, Events& events);
    void end_by_quiet(Clock::time_point now, Events& events);
    void add_unframed(std::string_view bytes, Clock::time_point now, Events& events);
    bool end_frames(Clock::time_point now, bool defer, Events& events);
    // Decodes the last of whole frames, the older ones skipped.
    void emit_newest(std::string frames, Events& events) const;
    void end_piece_by_quiet(Events& events);
    void drop_held(Events& events);
    void doubt(Events& events);
    void forget(Events& events);
    void learn(std::size_t chunk_bytes);
    void note_burst(Events& events);

    // While the length is unknown.
    SerialChunker chunker_;
    LengthRun chunk_run_;

    // Once it is known.
    std::optional<std::size_t> frame_length_;
    std::string pending_;  // read, not yet ended as a chunk
    Clock::time_point last_arrival_{};
    bool pending_beyond_ = false;  // began within the quiet gap after a frame's end
    std::string held_;             // logged pieces of a frame not yet complete
    Clock::time_point held_until_{};
    bool held_beyond_ = false;
    std::optional<Clock::time_point> frame_ended_at_;
    // The size of the last read that held a whole frame and ran past it; 0: the last did not.
    std::size_t overlong_read_bytes_ = 0;
    // How many bytes the piece dropped last lacked: a read that brings that many and is no
    // whole frame is its rest, late, and is dropped too.
    std::size_t late_rest_bytes_ = 0;
    // Frames completed by a read as long as such a read, which the next frame supersedes.
    std::optional<std::string> deferred_;
    int doubts_ = 0;
    // Bytes since the line was last quiet, and the run of bursts of one length other than the
    // frame's.
    std::size_t burst_bytes_ = 0;
    LengthRun other_burst_run_;
};
