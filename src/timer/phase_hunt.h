#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "timer/check_byte.h"
#include "timer/line_buffer.h"

// Finding the console's frames in bytes whose phase is not known: a run of whole frames of one
// length, back to back, each continuing the one before (clock_continuity.h). A run whose clock
// moved at two steps or more has shown its phase by its content (a window shifted across the
// frame may take one step that reads as a tenth, when the console reset a clock); one whose
// clock stood still (every frame alike, so any rotation of it that reads as a clock agrees with
// itself as well) is taken only when no other phase of that length agrees, or when the reads
// nearly always began at its phase. Reads that clearly began at another phase veto either.
namespace phase_hunt {

inline constexpr std::size_t kShortestFrame = 6;
// After this much quiet the first byte usually starts a frame: a frame found by its bytes alone
// never spans it.
inline constexpr std::chrono::milliseconds kSilence{300};
inline constexpr std::size_t kLongestFrame = 64;
// Steps at which a run's clock moved and went on that show its phase by content alone.
inline constexpr int kMovesToProve = 2;

// A console's check byte covers every byte before it, whatever the frame's length: once learned,
// it holds for frames of a new length too.
struct CheckFilter {
    std::optional<CheckRule> rule;
    // A frame too short to carry one has none to fail: a console shortened its frame.
    bool passes(std::string_view frame) const {
        return !rule || frame.size() < kShortestCheckedFrame || check_holds(*rule, frame);
    }
};

// The newest of a run of frames may go on air only if what the line brought after it (if
// anything) can start the next frame, and it passes the check rule.
bool newest_is_sound(const LineBuffer& line, std::size_t length, std::size_t end,
                     const CheckFilter& check);

struct Run {
    int frames = 0;
    int moves = 0;  // steps at which the clock fields changed
    // The status flag the frames toggle, one bit, if they do, and whether it flipped at every
    // step (a console's flag does; a byte that changed once does not).
    unsigned char toggled = 0;
    bool toggled_every_step = false;
};

// The frames of `length` counted back from `end`, each continuing the one before; at most `most`.
// As a rival (`as_rival`), the newest frame need not be followed by bytes that start the next:
// an added byte right after it would hide a phase that otherwise agrees.
Run run_ending_at(const LineBuffer& line, std::size_t length, std::size_t end, int most,
                  const CheckFilter& check, bool as_rival = false);

// A run of at least `frames` frames of `length` ending at `end` proves its phase (above).
// What the frames on air a moment ago say of a standing clock whose phase the bytes cannot tell.
struct StandingHints {
    // The content showed once that the reads lied about the phase: a standing clock is not taken
    // on them again, only a clock that moved shows its phase.
    bool trust_reads = true;
    // The last frame on air, if recent: where another phase of its length stands under its head,
    // a standing clock under another head is not taken (a line that added or lost a byte turns
    // the same frames, and every turn stands too); a console that changed its head meanwhile is.
    std::string_view last_frame;
    unsigned char toggled = 0;
};

bool phase_is_clear(const LineBuffer& line, std::size_t length, std::size_t end, const Run& run,
                    const CheckFilter& check, const StandingHints& hints = {});

// The shortest length at which a run of `frames` frames ends at `end` and proves its phase.
// `longest_partial`, if given, is raised to the most frames any run ending there reached.
std::optional<std::size_t> run_length_at(const LineBuffer& line, std::size_t end, int frames,
                                         const CheckFilter& check, int* longest_partial = nullptr,
                                         const StandingHints& hints = {});

}  // namespace phase_hunt
