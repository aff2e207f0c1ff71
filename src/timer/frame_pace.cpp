#include "timer/frame_pace.h"

#include <algorithm>
#include <map>

namespace {

using namespace std::chrono_literals;

constexpr auto kSmallestInnerBound = 2500us;
constexpr auto kLargestInnerBound = 40ms;
constexpr auto kShortestHold = 20ms;

}  // namespace

void FramePace::add_burst(std::size_t bytes, Clock::time_point last_at,
                          std::optional<Clock::duration> gap_before) {
    bursts_.push_back({bytes, last_at, gap_before});
    if (bursts_.size() > kHistory)
        bursts_.erase(bursts_.begin());
    units_ = join_cut_frames(bursts_);
}

// A burst that came after less than half the quiet before the one it follows, and less than
// half the quiet after it, is that one's rest: an adapter's latency timer cut a frame. The
// console leaves about the same quiet before each of its frames, so evenly spaced bursts (and a
// frame after a silence) stay apart; the last burst is joined once the next one shows the quiet
// after it.
std::vector<FramePace::Unit> FramePace::join_cut_frames(const std::vector<Unit>& bursts) {
    std::vector<Unit> units;
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        const Unit& b = bursts[i];
        const bool rest = !units.empty() && b.gap_before && units.back().gap_before &&
                          i + 1 < bursts.size() && bursts[i + 1].gap_before &&
                          *b.gap_before * 2 < *units.back().gap_before &&
                          *b.gap_before * 2 < *bursts[i + 1].gap_before &&
                          units.back().bytes + b.bytes <= kMaxFrameBytes;
        if (rest) {
            units.back().bytes += b.bytes;
            units.back().last_at = b.last_at;
        } else {
            units.push_back(b);
        }
    }
    return units;
}

std::optional<std::size_t> FramePace::length() const {
    if (const std::optional<std::size_t> latest = latest_agreeing())
        return latest;
    std::map<std::size_t, int> counts;
    for (const Unit& b : recent()) {
        if (b.bytes >= kMinFrameBytes && b.bytes <= kMaxFrameBytes)
            ++counts[b.bytes];
    }
    std::optional<std::size_t> best;
    int best_count = 0;
    bool tie = false;
    for (const auto& [bytes, count] : counts) {
        if (count > best_count) {
            best = bytes;
            best_count = count;
            tie = false;
        } else if (count == best_count) {
            tie = true;
        }
    }
    if (!best || tie || best_count < kAgreeing)
        return std::nullopt;
    for (const Unit& b : recent()) {
        if (b.bytes > *best && b.bytes % *best != 0)
            return std::nullopt;
    }
    if (!keeps_pace(*best) || !few_pieces(*best))
        return std::nullopt;
    return best;
}

bool FramePace::supports(std::size_t frame_bytes) const {
    if (latest_agreeing() == frame_bytes)
        return true;
    int count = 0;
    for (const Unit& u : recent())
        count += u.bytes == frame_bytes ? 1 : 0;
    return count >= kAgreeing && few_pieces(frame_bytes);
}

// A console that changed its frame: the last kLatestAgreeing units of a frame's size are all of
// one new size.
std::optional<std::size_t> FramePace::latest_agreeing() const {
    std::optional<std::size_t> bytes;
    int agreeing = 0;
    const auto window = recent();
    for (auto it = window.rbegin(); it != window.rend() && agreeing < kLatestAgreeing; ++it) {
        if (it->bytes < kMinFrameBytes || it->bytes > kMaxFrameBytes)
            continue;
        if (bytes && *bytes != it->bytes)
            return std::nullopt;
        bytes = it->bytes;
        ++agreeing;
    }
    if (agreeing < kLatestAgreeing || !keeps_pace(*bytes) || !few_pieces(*bytes))
        return std::nullopt;
    return bytes;
}

// Shorter bursts that the joining left apart stand among frames of this length now and then (a
// cut with a long gap, noise). As many of them between such frames as frames mean the length is
// a piece of a frame that an adapter cuts at one place every time. (Frames of an older, shorter
// length before the first of them are no pieces.)
bool FramePace::few_pieces(std::size_t frame_bytes) const {
    int frames = 0;
    int pieces = 0;
    int pieces_since_frame = 0;
    for (const Unit& u : recent()) {
        if (u.bytes == frame_bytes) {
            ++frames;
            pieces += pieces_since_frame;
            pieces_since_frame = 0;
        } else if (u.bytes < frame_bytes && frames > 0) {
            ++pieces_since_frame;
        }
    }
    return pieces * 2 < frames;
}

bool FramePace::keeps_pace(std::size_t frame_bytes) const {
    std::optional<Clock::duration> shortest, longest;
    const auto window = recent();
    for (std::size_t i = 1; i < window.size(); ++i) {
        if (window[i].bytes != frame_bytes || window[i - 1].bytes != frame_bytes)
            continue;
        const Clock::duration interval = window[i].last_at - window[i - 1].last_at;
        shortest = shortest ? std::min(*shortest, interval) : interval;
        longest = longest ? std::max(*longest, interval) : interval;
    }
    if (!shortest)
        return false;
    // No console sends more than about 50 frames a second: bursts faster than 60 a second are
    // pieces of frames an adapter cuts at one place and hands over evenly spaced.
    const std::optional<Clock::duration> interval = frame_interval(frame_bytes);
    if (!interval || *interval < kFastestFrameInterval)
        return false;
    // Frames of one console come at one pace; the adapter's delays stretch it by at most its
    // latency timer. Halves of frames alternate between the cut and the frame gap.
    return *longest * 2 <= *shortest * 5;
}

std::span<const FramePace::Unit> FramePace::recent() const {
    const std::size_t count = std::min(units_.size(), static_cast<std::size_t>(kWindow));
    return std::span<const Unit>(units_).subspan(units_.size() - count);
}

FramePace::Clock::duration FramePace::inner_gap_bound(std::size_t frame_bytes) const {
    std::optional<Clock::duration> shortest;
    for (const Unit& b : units_) {
        if (b.bytes == frame_bytes && b.gap_before)
            shortest = shortest ? std::min(*shortest, *b.gap_before) : *b.gap_before;
    }
    if (!shortest)
        return kSmallestInnerBound;
    return std::clamp<Clock::duration>(*shortest / 2, kSmallestInnerBound, kLargestInnerBound);
}

std::optional<FramePace::Clock::duration> FramePace::frame_interval(std::size_t frame_bytes) const {
    std::vector<Clock::duration> intervals;
    for (std::size_t i = 1; i < units_.size(); ++i) {
        if (units_[i].bytes == frame_bytes && units_[i - 1].bytes == frame_bytes)
            intervals.push_back(units_[i].last_at - units_[i - 1].last_at);
    }
    if (intervals.empty())
        return std::nullopt;
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    return intervals[intervals.size() / 2];
}

FramePace::Clock::duration FramePace::hold_time(std::size_t frame_bytes) const {
    // Three quarters of the shortest quiet seen before a frame: a piece still waiting when the
    // next frame would have started is given up before that frame's bytes can complete it.
    return std::max<Clock::duration>(inner_gap_bound(frame_bytes) * 3 / 2, kShortestHold);
}
