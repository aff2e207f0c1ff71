#include "timer/input_merge.h"

#include <algorithm>

#include "text/operator_text.h"

namespace {

// How far back in the other line a frame is looked for: more than two adapters ever lag each
// other, few enough that a clock standing still is not matched with one long gone.
constexpr std::uint64_t kMatchWindow = 8;

}  // namespace

std::optional<std::uint64_t> InputMerge::find_in(const Line& in, std::string_view frame) const {
    const std::uint64_t window_start = in.next_seq > kMatchWindow ? in.next_seq - kMatchWindow : 0;
    for (std::uint64_t seq = std::max({in.matched_to, window_start, in.first_seq});
         seq < in.next_seq; ++seq) {
        if (in.history[seq - in.first_seq].frame == frame)
            return seq;
    }
    return std::nullopt;
}

InputMerge::Verdict InputMerge::offer(Input input, std::string_view frame, bool locked) {
    Line& me = line(input);
    Line& you = line(other(input));
    Verdict verdict;

    if (input == Input::main && !locked && me.locked)
        main_reason_ = Reason::lock_lost;
    me.locked = locked;
    if (!locked)
        me.matched_since_locked = 0;
    me.frames_since_other = 0;
    ++you.frames_since_other;
    if (me.reopened) {
        // A port opened again may be another device under the old name: the lines must match
        // anew before either trusts the other.
        me.reopened = false;
        agree_.reset();
        matches_in_a_row_ = 0;
        for (Line* l : {&main_, &backup_})
            l->counted_from = l->next_seq;
    }

    const std::uint64_t seq = me.next_seq++;
    me.history.push_back({std::string(frame), false});
    while (me.history.size() > kHistory) {
        me.history.pop_front();
        ++me.first_seq;
    }

    bool duplicate = false;
    if (const auto match = find_in(you, frame)) {
        duplicate = you.history[*match - you.first_seq].published;
        you.matched_to = *match + 1;
        me.matched_to = seq + 1;
        note_match();
        if (me.locked)
            ++me.matched_since_locked;
        if (you.locked)
            ++you.matched_since_locked;
    }
    verdict.already_on_air = duplicate;
    verdict.disagreement_began = check_disagreement();
    verdict.switched = choose(input, true);

    // Never behind a frame the other line already put on air: that would go back in time.
    const bool newest = you.published_to <= std::max(you.matched_to, you.passed_to);
    const bool may_publish = input == on_air_ || (agree_ == true && locked);
    if (!duplicate && newest && may_publish) {
        me.history.back().published = true;
        me.published_to = seq + 1;
        verdict.on_air = true;
    }
    return verdict;
}

std::optional<InputMerge::Switch> InputMerge::set_locked(Input input, bool locked, Reason reason) {
    Line& me = line(input);
    if (input == Input::main && !locked)
        main_reason_ = reason;
    if (!locked && reason == Reason::read_failed)
        me.reopened = true;
    me.locked = locked;
    if (!locked)
        me.matched_since_locked = 0;
    return choose(input, false);
}

void InputMerge::note_match() {
    if (++matches_in_a_row_ >= kTakeBackFrames)
        agree_ = true;
}

bool InputMerge::check_disagreement() {
    const bool both_delivering = main_.locked && backup_.locked &&
                                 main_.frames_since_other < kSilentFrames &&
                                 backup_.frames_since_other < kSilentFrames;
    if (!both_delivering)
        return false;
    const auto unmatched = [](const Line& l) {
        return l.next_seq - std::max({l.matched_to, l.counted_from, l.first_seq});
    };
    if (std::min(unmatched(main_), unmatched(backup_)) < kDisagreeFrames)
        return false;
    matches_in_a_row_ = 0;
    if (agree_ == false)
        return false;
    agree_ = false;
    ++disagreements_;
    // What each line brought so far is settled: from here on only the main's frames count.
    for (Line* l : {&main_, &backup_})
        l->passed_to = l->counted_from = l->next_seq;
    return true;
}

std::optional<InputMerge::Switch> InputMerge::choose(Input offered_by, bool with_frame) {
    if (on_air_ == Input::main) {
        const bool silent = main_.frames_since_other >= kSilentFrames;
        // At the start the main may lock a frame after the backup: it is given the frames a
        // silent main gets before the backup goes on air, unless its port failed.
        const bool starting = main_.next_seq == 0 && main_reason_ != Reason::read_failed;
        if (((!main_.locked && !starting) || silent) && backup_.locked && agree_ != false)
            return switch_to(Input::backup, main_.locked ? Reason::silent : main_reason_,
                             offered_by == Input::backup && with_frame);
        return std::nullopt;
    }
    const bool main_ready = main_.locked && main_.frames_since_other < kSilentFrames;
    // A backup whose port failed can contradict nothing; one merely silent still disagrees.
    const bool backup_down =
        !backup_.locked || (backup_.frames_since_other >= kSilentFrames && agree_ != false);
    // A main back with another clock than the backup's (another console on its port) does not
    // take back, not even from a backup gone silent: it must match the backup first.
    if (main_ready && (main_.matched_since_locked >= kTakeBackFrames || backup_down))
        return switch_to(Input::main, Reason::none, offered_by == Input::main && with_frame);
    return std::nullopt;
}

InputMerge::Switch InputMerge::switch_to(Input input, Reason reason, bool newest_is_offered) {
    Line& to = line(input);
    // Frames of the new input that nobody put on air and that its next frame now passes.
    const std::uint64_t end = newest_is_offered ? to.next_seq - 1 : to.next_seq;
    std::size_t lost = 0;
    for (std::uint64_t seq = std::max({to.matched_to, to.published_to, to.passed_to, to.first_seq});
         seq < end; ++seq) {
        if (!to.history[seq - to.first_seq].published)
            ++lost;
    }
    to.passed_to = std::max(to.passed_to, end);
    // Whatever the old input put on air is behind the new one's next frame.
    Line& from = line(other(input));
    from.passed_to = from.next_seq;
    on_air_ = input;
    if (input == Input::backup) {
        reason_ = reason;
        main_.matched_since_locked = 0;
    } else {
        reason_ = Reason::none;
    }
    ++switches_;
    frames_lost_ += lost;
    return {input, reason, lost};
}

std::string input_merge_reason_text(InputMerge::Reason reason) {
    switch (reason) {
        case InputMerge::Reason::read_failed:
            return korvane_text("InputMerge", "读取失败");
        case InputMerge::Reason::lock_lost:
            return korvane_text("InputMerge", "帧同步丢失");
        case InputMerge::Reason::silent:
            return korvane_text("InputMerge", "无数据");
        case InputMerge::Reason::none:
            break;
    }
    return korvane_text("InputMerge", "正常");
}
