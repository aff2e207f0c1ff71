#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

// Learns from the bursts of the serial line (bytes between two quiet gaps) what proving a frame
// needs: the console's frame length and the quiet it leaves between frames.
//
// The length is the one of the last kLatestAgreeing units of a frame's size when they agree, else
// the one that most of the last kWindow units have (at least kAgreeing, more than any other, and no
// burst among them longer without being several frames); either way bursts of that length that
// follow each other must keep one pace (an adapter that cuts every frame in two halves would
// otherwise teach half a frame).
class FramePace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kQuietGap{5};
    static constexpr std::size_t kMinFrameBytes = 6;
    static constexpr std::size_t kMaxFrameBytes = 64;
    static constexpr int kWindow = 8;
    static constexpr int kAgreeing = 4;
    static constexpr int kLatestAgreeing = 3;
    static constexpr std::chrono::microseconds kFastestFrameInterval{16'667};

    // A burst has ended: its length, when its last byte came and the quiet before it (none for
    // the first burst of a connection).
    void add_burst(std::size_t bytes, Clock::time_point last_at,
                   std::optional<Clock::duration> gap_before);

    // The length the recent bursts agree on, if they do.
    std::optional<std::size_t> length() const;

    // The recent bursts still bear out this length: the last few have it, or enough of the
    // recent ones with few pieces between them.
    bool supports(std::size_t frame_bytes) const;

    // Gaps shorter than this lie inside a frame (an adapter's latency timer cut it): half the
    // shortest quiet seen before a whole frame of this length.
    Clock::duration inner_gap_bound(std::size_t frame_bytes) const;

    // The console's usual time from one frame to the next, from frames of this length that
    // followed each other; none before two have.
    std::optional<Clock::duration> frame_interval(std::size_t frame_bytes) const;

    // How long a piece of a frame waits for its rest before it is given up.
    Clock::duration hold_time(std::size_t frame_bytes) const;

private:
    // A frame as the line gave it: a burst, with the rest of it when an adapter cut it.
    struct Unit {
        std::size_t bytes;
        Clock::time_point last_at;
        std::optional<Clock::duration> gap_before;
    };
    std::span<const Unit> recent() const;  // the last kWindow
    static std::vector<Unit> join_cut_frames(const std::vector<Unit>& bursts);
    std::optional<std::size_t> latest_agreeing() const;
    bool keeps_pace(std::size_t frame_bytes) const;
    bool few_pieces(std::size_t frame_bytes) const;

    static constexpr std::size_t kHistory = 32;
    std::vector<Unit> bursts_;  // the last kHistory, oldest first
    std::vector<Unit> units_;   // the same, the pieces of cut frames joined
};
