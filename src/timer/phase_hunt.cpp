#include "timer/phase_hunt.h"

#include <algorithm>

#include "timer/clock_continuity.h"

namespace phase_hunt {
namespace {

using namespace std::chrono_literals;

// A single silence says where one frame began; it must not outweigh the rest of the line.
constexpr auto kMostQuietCounted = 50ms;
// The phase with the most quiet at its boundaries wins only by this factor.
constexpr double kClearMargin = 1.5;

std::string_view window(const LineBuffer& line, std::size_t length, std::size_t end) {
    return line.bytes().substr(end - length, length);
}

double quiet_at_boundaries(const LineBuffer& line, std::size_t length, std::size_t phase) {
    double ms = 0;
    for (const LineBuffer::ReadStart& start : line.read_starts()) {
        if (start.pos % length != phase || !start.quiet_before)
            continue;
        ms += std::chrono::duration<double, std::milli>(
                  std::min<LineBuffer::Clock::duration>(*start.quiet_before, kMostQuietCounted))
                  .count();
    }
    return ms;
}

}  // namespace

bool newest_is_sound(const LineBuffer& line, std::size_t length, std::size_t end,
                     const CheckFilter& check) {
    const std::string_view frame = window(line, length, end);
    return clock_is_sound(frame) && check.passes(frame) &&
           starts_like_next_frame(frame, line.bytes().substr(end, 2)) &&
           !holds_shorter_frames(frame);
}

Run run_ending_at(const LineBuffer& line, std::size_t length, std::size_t end, int most,
                  const CheckFilter& check) {
    Run run;
    if (end < length || end > line.size() || !newest_is_sound(line, length, end, check))
        return run;
    run.frames = 1;
    std::size_t newer_end = end;
    while (run.frames < most && newer_end >= 2 * length) {
        const std::size_t older_end = newer_end - length;
        const std::string_view older = window(line, length, older_end);
        const std::string_view newer = window(line, length, newer_end);
        if (!check.passes(older) ||
            !continues(older, newer, line.arrival(newer_end - 1) - line.arrival(older_end - 1)))
            break;
        run.moved = run.moved || clock_moved(older, newer);
        ++run.frames;
        newer_end = older_end;
    }
    return run;
}

bool phase_is_clear(const LineBuffer& line, std::size_t length, std::size_t end, int frames,
                    const Run& run, const CheckFilter& check) {
    const std::size_t phase = end % length;
    const double quiet = quiet_at_boundaries(line, length, phase);
    for (std::size_t other = 0; other < length; ++other) {
        if (other == phase)
            continue;
        // The other phase's newest whole frame in the line.
        if (line.size() < other + length)
            continue;
        const std::size_t other_end = other + (line.size() - other) / length * length;
        const Run rival = run_ending_at(line, length, other_end, frames, check);
        if (rival.frames < frames)
            continue;
        if (rival.moved)
            return false;
        if (run.moved)
            continue;
        if (quiet <= kClearMargin * quiet_at_boundaries(line, length, other))
            return false;
    }
    return run.moved || quiet > 0;
}

std::optional<std::size_t> run_length_at(const LineBuffer& line, std::size_t end, int frames,
                                         const CheckFilter& check, int* longest_partial) {
    const auto needed = static_cast<std::size_t>(frames);
    for (std::size_t length = kShortestFrame; length <= kLongestFrame && length <= end; ++length) {
        const Run run = run_ending_at(line, length, end, frames, check);
        if (longest_partial)
            *longest_partial = std::max(*longest_partial, run.frames);
        if (end < needed * length || run.frames < frames)
            continue;
        if (phase_is_clear(line, length, end, frames, run, check))
            return length;
    }
    return std::nullopt;
}

}  // namespace phase_hunt
