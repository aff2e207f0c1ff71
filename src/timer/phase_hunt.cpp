#include "timer/phase_hunt.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "timer/clock_continuity.h"

namespace phase_hunt {
namespace {

using namespace std::chrono_literals;

// With a standing clock the bytes cannot tell the phase: the reads must. Adapters cut frames
// where their timers fire, so only reads that nearly always start at one phase show it (a console
// read frame by frame), or reads after a quiet longer than any adapter's timer leaves inside a
// frame that all start at one phase (the console's own pause between frames). Reads that start
// at two phases (a frame cut at one place: its cut may be the longer quiet) or anywhere (a latency
// timer beating against the console) show nothing.
constexpr double kClearShare = 0.9;
constexpr int kClearReads = 3;
constexpr auto kLongQuiet = 40ms;
constexpr int kRivalFrames = 2;
// Frames back from a rival's newest at which it may have agreed.
constexpr int kRivalLooksBack = 4;
// How far back a run is followed to count its clock's steps.
constexpr int kRunLooksBack = 16;

std::string_view window(const LineBuffer& line, std::size_t length, std::size_t end) {
    return line.bytes().substr(end - length, length);
}

// Where the reads from `from` on began, phase by phase (the first read of a line, after no
// quiet, aside). Only the reads of the run in question count: before a byte was lost or added,
// the same frames lay at another phase.
class ReadStarts {
public:
    ReadStarts(const LineBuffer& line, std::size_t length, std::size_t from)
        : at_phase_(length, 0), long_at_phase_(length, 0) {
        const auto& starts = line.read_starts();
        std::optional<std::size_t> read_size;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const LineBuffer::ReadStart& start = starts[k];
            if (!start.quiet_before || start.pos < from)
                continue;
            const bool long_quiet = *start.quiet_before >= kLongQuiet;
            ++all_;
            ++at_phase_[start.pos % length];
            long_all_ += long_quiet ? 1 : 0;
            long_at_phase_[start.pos % length] += long_quiet ? 1 : 0;
            if (k + 1 < starts.size()) {
                const std::size_t size = starts[k + 1].pos - start.pos;
                packed_ = (!read_size || (packed_ && size == *read_size));
                read_size = size;
            }
        }
        packed_ = packed_ && all_ > kClearReads;
    }

    // The reads say the frames begin at this phase.
    bool show(std::size_t phase) const {
        const int at = at_phase_[phase], long_at = long_at_phase_[phase];
        return (at >= kClearReads && at >= kClearShare * all_) ||
               (!packed_ && long_at >= kClearReads && long_at == long_all_);
    }

private:
    std::vector<int> at_phase_, long_at_phase_;
    int all_ = 0, long_all_ = 0;  // long: after a long quiet
    // Every read the same size: a device server packing by length, whose quiet is the time it
    // took to gather a pack, not the console's pause.
    bool packed_ = false;
};

// The run's frames alternate: each equals the one two before it, but not all equal the one
// before them. The status byte's flag aside, and any byte that flips with it (a tail that
// repeats the head), and the last byte (a check byte): a console may toggle a flag frame by
// frame.
bool takes_turns(const LineBuffer& line, std::size_t length, std::size_t end, int frames) {
    auto frame = [&](int back) {
        return window(line, length, end - static_cast<std::size_t>(back) * length);
    };
    const auto flag = static_cast<unsigned char>(frame(0)[0] ^ frame(1)[0]);
    auto differ = [flag](std::string_view a, std::string_view b) {
        for (std::size_t i = 1; i + 1 < a.size(); ++i) {
            const auto bits = static_cast<unsigned char>(a[i] ^ b[i]);
            if (bits != 0 && bits != flag)
                return true;
        }
        return false;
    };
    bool differs = false;
    for (int k = 1; k < frames; ++k)
        differs = differs || differ(frame(k), frame(k - 1));
    if (!differs)
        return false;
    for (int k = 2; k < frames; ++k) {
        if (differ(frame(k), frame(k - 2)))
            return false;
    }
    return true;
}

// A run of frames one byte shorter or longer than `length` ends within the last frame's bytes.
bool standing_at_next_lengths(const LineBuffer& line, std::size_t length, std::size_t end,
                              const CheckFilter& check) {
    for (const std::size_t other : {length - 1, length + 1}) {
        if (other < kShortestFrame || other > kLongestFrame)
            continue;
        for (std::size_t e = end; e + length > end && e >= other; --e) {
            if (run_ending_at(line, other, e, kRivalFrames + 1, check, true).frames > kRivalFrames)
                return true;
        }
    }
    return false;
}

}  // namespace

// The frame reads as one on its own: a clock in range, its check byte if one is known, and not
// two shorter frames.
static bool sound_window(std::string_view frame, const CheckFilter& check) {
    return clock_is_sound(frame) && check.passes(frame) && !holds_shorter_frames(frame);
}

bool newest_is_sound(const LineBuffer& line, std::size_t length, std::size_t end,
                     const CheckFilter& check) {
    const std::string_view frame = window(line, length, end);
    return sound_window(frame, check) && starts_like_next_frame(frame, line.bytes().substr(end, 2));
}

Run run_ending_at(const LineBuffer& line, std::size_t length, std::size_t end, int most,
                  const CheckFilter& check, bool as_rival) {
    Run run;
    if (end < length || end > line.size())
        return run;
    if (as_rival ? !sound_window(window(line, length, end), check)
                 : !newest_is_sound(line, length, end, check))
        return run;
    if (line.silence_inside(end - length, end, kSilence))
        return run;
    run.frames = 1;
    std::size_t newer_end = end;
    while (run.frames < most && newer_end >= 2 * length) {
        const std::size_t older_end = newer_end - length;
        const std::string_view older = window(line, length, older_end);
        const std::string_view newer = window(line, length, newer_end);
        // A console's status flag flips at every step, or never: the first step says which.
        const auto status_bits = static_cast<unsigned char>(older[0] ^ newer[0]);
        if (run.frames == 1 && std::popcount(status_bits) == 1)
            run.toggled = status_bits;
        if (status_bits != run.toggled || !check.passes(older) || holds_shorter_frames(older) ||
            line.silence_inside(older_end - length, older_end, kSilence) ||
            !continues(older, newer, line.arrival(newer_end - 1) - line.arrival(older_end - 1),
                       run.toggled))
            break;
        run.moves += clock_moved(older, newer) ? 1 : 0;
        ++run.frames;
        newer_end = older_end;
    }
    run.toggled_every_step = run.toggled != 0 && run.frames > 1;
    return run;
}

bool phase_is_clear(const LineBuffer& line, std::size_t length, std::size_t end, const Run& run,
                    const CheckFilter& check, const StandingHints& hints) {
    const std::size_t phase = end % length;
    const std::size_t from = end - static_cast<std::size_t>(run.frames) * length;
    const ReadStarts reads(line, length, from);
    bool rivals = false, rival_under_last_head = false;
    for (std::size_t other = 0; other < length; ++other) {
        // The other phase's newest whole frame up to the same moment. A rival with a shorter
        // history still agrees with itself: it counts from two frames.
        const std::size_t other_end = end - (phase + length - other) % length;
        if (other == phase || other_end < length)
            continue;
        if (reads.show(other))
            return false;
        // A rival counts wherever it agreed within the candidate's run: a byte the line spoilt
        // may have cut its newest frames off, while the candidate read it as a tail.
        Run rival;
        int looked = 0;
        for (std::size_t e = other_end; e >= length && e > from && looked < kRivalLooksBack;
             e -= length, ++looked) {
            const Run found = run_ending_at(line, length, e, kRunLooksBack, check, true);
            if (found.frames > rival.frames ||
                (found.frames == rival.frames && found.moves > rival.moves))
                rival = found;
            if (e < 2 * length)
                break;
        }
        // A standing clock is judged by the bytes already read after it too: a silence or a
        // spoilt byte may have cut the rival's frames short just where the candidate's ended.
        for (std::size_t e = other_end + length, ahead = 0;
             run.moves < kMovesToProve && e <= line.size() && ahead < kRivalLooksBack;
             e += length, ++ahead) {
            const Run found = run_ending_at(line, length, e, kRunLooksBack, check, true);
            if (found.frames > rival.frames ||
                (found.frames == rival.frames && found.moves > rival.moves))
                rival = found;
        }
        if (rival.frames < kRivalFrames)
            continue;
        // Another phase whose clock moved too: one of the two moves by chance (a check byte or a
        // tail read as a clock); the next frames tell which.
        if (rival.moves > 0)
            return false;
        rivals = true;
        rival_under_last_head =
            rival_under_last_head ||
            (hints.last_frame.size() == length &&
             heads_agree(hints.last_frame, window(line, length, other_end), hints.toggled));
    }
    // Frames of a length that divides this one, agreeing at any phase: two of them are taken for
    // one frame here (the clock stood still, or a flag toggled frame by frame).
    for (std::size_t shorter = kShortestFrame; 2 * shorter <= length; ++shorter) {
        if (length % shorter != 0)
            continue;
        for (std::size_t other = 0; other < shorter; ++other) {
            const std::size_t other_end = end - (end + shorter - other) % shorter;
            if (other_end >= shorter &&
                run_ending_at(line, shorter, other_end, kRivalFrames + 1, check, true).frames >
                    kRivalFrames)
                return false;
        }
    }
    // A standing clock whose frames take turns in their tail, two by two, is a frame of twice
    // the length: its halves agree with each other only where the clock is.
    if (run.moves == 0 && run.frames >= 3 && takes_turns(line, length, end, run.frames))
        return false;
    if (run.moves >= kMovesToProve)
        return true;
    // Frames one byte longer or shorter agreeing as well: the windows lie in bytes that repeat
    // (a tail of one byte over and over), which read as a standing clock at any length.
    if (standing_at_next_lengths(line, length, end, check))
        return false;
    if (!rivals)
        return true;
    if (rival_under_last_head &&
        !heads_agree(hints.last_frame, window(line, length, end), hints.toggled))
        return false;
    return hints.trust_reads && reads.show(phase);
}

std::optional<std::size_t> run_length_at(const LineBuffer& line, std::size_t end, int frames,
                                         const CheckFilter& check, int* longest_partial,
                                         const StandingHints& hints) {
    const auto needed = static_cast<std::size_t>(frames);
    for (std::size_t length = kShortestFrame; length <= kLongestFrame && length <= end; ++length) {
        const Run run = run_ending_at(line, length, end, kRunLooksBack, check);
        if (longest_partial)
            *longest_partial = std::max(*longest_partial, run.frames);
        if (end < needed * length || run.frames < frames)
            continue;
        if (phase_is_clear(line, length, end, run, check, hints))
            return length;
    }
    return std::nullopt;
}

}  // namespace phase_hunt
