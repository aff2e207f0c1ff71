#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

// Two lines from one console (a Y-cable, or a second port of the console): which input's frame
// goes on air. Both lines carry the same frames, so a frame is known by its bytes: each console
// frame goes on air once, in the console's order, from whichever input delivered it first.
// - The main input is on air while it is locked. When it is not (a read failure, its lock lost,
//   or silent while the backup goes on delivering), the backup takes over from its next frame;
//   the main takes back once it is locked and has matched the backup for kTakeBackFrames.
// - A frame that is not the newest the console sent (the other input already put a later one on
//   air) never goes on air: a switch never goes back in time, and never repeats a frame.
// - Frames matched in both lines prove that they agree. While they agree, the input that is not
//   on air may still put a frame on air first (the quicker line wins); until then, or once they
//   disagree (both locked, each delivering frames the other never did for more than
//   kDisagreeFrames), only the input on air does: a backup that disagrees does not take over,
//   nor does a main that comes back disagreeing take back. Two clocks that differ cannot both be
//   proven. A line back after a read failure is compared anew (the port opened again may be
//   another device under the old name).
// Frames an input held back never reach the merge: the input's own frame lock decides them.
// Pure and single-threaded; the caller serialises both inputs' frames.
class InputMerge {
public:
    enum class Input { main, backup };
    // Why the main input is not on air.
    enum class Reason { none, read_failed, lock_lost, silent };

    static constexpr int kTakeBackFrames = 5;
    // Frames each line delivered that the other did not, before the lines are said to disagree.
    static constexpr std::size_t kDisagreeFrames = 3;
    // Frames of the backup in a row with none from the main: the main has gone silent.
    static constexpr int kSilentFrames = 3;
    // Frames each input's history keeps for matching: more than any adapter's lag.
    static constexpr std::size_t kHistory = 64;

    struct Switch {
        Input to;
        Reason reason;  // why the main went off air (none when it takes back)
        // Frames the new input delivered but nobody put on air, now behind the console.
        std::size_t frames_lost = 0;
    };
    struct Verdict {
        bool on_air = false;
        // The other input already put this frame on air.
        bool already_on_air = false;
        std::optional<Switch> switched;  // before this frame's verdict
        bool disagreement_began = false;
    };

    // A whole frame from `input`, in its order; `locked`: that input's frame lock holds its
    // phase after this frame.
    Verdict offer(Input input, std::string_view frame, bool locked);
    // The input's lock changed without a frame (a read failure, a lost lock, the port closed).
    std::optional<Switch> set_locked(Input input, bool locked, Reason reason = Reason::lock_lost);

    Input on_air() const { return on_air_; }
    bool locked(Input input) const { return line(input).locked; }
    // Nothing until the lines have been compared.
    std::optional<bool> agree() const { return agree_; }
    Reason main_off_air_reason() const { return reason_; }
    // The input's newest frame, empty before its first.
    std::string_view last_frame(Input input) const {
        const Line& l = line(input);
        return l.history.empty() ? std::string_view() : std::string_view(l.history.back().frame);
    }

    std::uint64_t switches() const { return switches_; }
    std::uint64_t disagreements() const { return disagreements_; }
    std::uint64_t frames_lost_at_switches() const { return frames_lost_; }

private:
    struct Entry {
        std::string frame;
        bool published = false;
    };
    struct Line {
        std::deque<Entry> history;
        std::uint64_t first_seq = 0;  // seq of history.front()
        std::uint64_t next_seq = 0;
        // Entries up to here are matched with, or passed by, the other line.
        std::uint64_t matched_to = 0;
        // One past the newest entry put on air.
        std::uint64_t published_to = 0;
        // Entries before here were passed at a switch: behind the console, never on air.
        std::uint64_t passed_to = 0;
        // Entries from here on count towards a disagreement.
        std::uint64_t counted_from = 0;
        bool locked = false;
        int frames_since_other = 0;
        int matched_since_locked = 0;
        // Its port failed: its next frame may come from another device under the same name.
        bool reopened = false;
    };

    Line& line(Input input) { return input == Input::main ? main_ : backup_; }
    const Line& line(Input input) const { return input == Input::main ? main_ : backup_; }
    static Input other(Input input) { return input == Input::main ? Input::backup : Input::main; }
    std::optional<std::uint64_t> find_in(const Line& in, std::string_view frame) const;
    std::optional<Switch> choose(Input offered_by, bool with_frame);
    Switch switch_to(Input input, Reason reason, bool newest_is_offered);
    void note_match();
    bool check_disagreement();

    Line main_;
    Line backup_;
    Input on_air_ = Input::main;
    Reason reason_ = Reason::none;
    // Why the main's lock was last given up.
    Reason main_reason_ = Reason::lock_lost;
    std::optional<bool> agree_;
    int matches_in_a_row_ = 0;
    std::uint64_t switches_ = 0;
    std::uint64_t disagreements_ = 0;
    std::uint64_t frames_lost_ = 0;
};

// The reason as the switch's log line gives it ("读取失败"), in the chosen language.
std::string input_merge_reason_text(InputMerge::Reason reason);
