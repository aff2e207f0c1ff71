#include "timer/frame_assembler.h"

#include <string>
#include <utility>

#include "timer/clock_continuity.h"
#include "timer/phase_hunt.h"

namespace {

using namespace std::chrono_literals;

// A fresh phase needs four frames that continue each other; near a clock that was on air a
// moment ago, two at a new phase, or one at the old phase, are as strong.
constexpr int kFramesToLock = 4;
constexpr int kFramesAtNewLength = 3;
// Frames read at once beyond which the reader fell behind: only the newest goes on air.
constexpr std::size_t kMostFramesPerRead = 8;
// A clock older than this says nothing of the one the console shows now.
constexpr auto kForgetClock = 10s;
constexpr std::size_t kForgetCheckFrames = 16;
// Frames' bytes since the lock was lost within which the old phase still counts on its own.
constexpr std::size_t kFreshLossFrames = 3;
// Near the last clock on air, fewer frames regain the lock; after this, only a fresh run does.
constexpr auto kNearClock = 1s;
// Jumps that may follow each other before the phase is in doubt.
constexpr int kMostJumpsInARow = 1;
// Bytes a line adds or loses in one fault, most often.
constexpr std::size_t kMostShift = 2;
// Frames on air after a lock was taken before a loss of it is a fault of the line, not of the lock.
constexpr int kFramesToTrustLock = 3;
// Kept while hunting: enough of the longest frames to follow a run back and count its steps.
constexpr std::size_t kHuntBytes = 16 * phase_hunt::kLongestFrame;

}  // namespace

std::string_view lock_state_name(LockState state) {
    switch (state) {
        case LockState::hunting:
            return "hunting";
        case LockState::confirming:
            return "confirming";
        case LockState::locked:
            return "locked";
        case LockState::lost:
            return "lost";
    }
    return "hunting";
}

FrameAssembler::Events FrameAssembler::add(std::string_view bytes, Clock::time_point now) {
    Events events;
    if (bytes.empty())
        return events;
    if (const auto last = line_.last_arrival(); last && now - *last >= kSilence)
        note_silence();
    events.push_back({AssemblyEvent::Kind::chunk, std::string(bytes)});
    line_.append(bytes, now);
    behind_ = false;
    unlocked_bytes_ = state_ == LockState::locked ? 0 : unlocked_bytes_ + bytes.size();
    assemble(events);
    return events;
}

FrameAssembler::Events FrameAssembler::flush() {
    Events events;
    const HoldReason reason =
        state_ == LockState::locked ? HoldReason::incomplete : searching_reason();
    take_front(line_.size(), reason, events);
    if (state_ == LockState::locked)
        lose_lock();
    jump_.reset();
    searched_to_ = 0;
    line_.forget_line();
    return events;
}

void FrameAssembler::assemble(Events& events) {
    // Each pass takes bytes off the line or ends; the bound only guards against a rule that would
    // do neither.
    for (std::size_t guard = 0; guard <= 2 * kMaxGroupBytes; ++guard) {
        const bool progressed = state_ == LockState::locked ? track(events) : regain(events);
        if (!progressed)
            break;
    }
    if (state_ != LockState::locked)
        trim(events);
}

phase_hunt::CheckFilter FrameAssembler::check_filter() const {
    return {check_.rule()};
}

// Locked: the next whole frame in phase is judged by what it says.
bool FrameAssembler::track(Events& events) {
    const std::size_t length = *length_;
    if (line_.size() < length)
        return false;
    bool spans_silence = false;
    if (silence_phase_ && *silence_phase_ > 0 && *silence_phase_ < length) {
        // The frame in phase spans a silence: either the adapter held its rest back, or the
        // console stopped mid-frame and began a new one after it. The bytes decide, once the frame
        // that would have begun after the silence is whole.
        const std::size_t after = *silence_phase_;
        if (line_.size() < after + length)
            return false;
        silence_phase_.reset();
        const std::string_view fresh = line_.bytes().substr(after, length);
        if (phase_hunt::newest_is_sound(line_, length, after + length, check_filter()) &&
            continues(last_good_->bytes, fresh, line_.arrival(after + length - 1) - last_good_->at,
                      toggled_)) {
            take_front(after, HoldReason::incomplete, events);
            return true;
        }
        spans_silence = true;
    }
    const std::string_view frame = line_.bytes().substr(0, length);
    const Clock::time_point at = line_.arrival(length - 1);
    // Sound apart from the check byte: a frame that fails only that is a flipped bit, not a lost
    // phase.
    const bool sound = phase_hunt::newest_is_sound(line_, length, length, {});
    const bool checked = check_filter().passes(frame);
    // The frame right after the last good one flips the console's flag, if it toggles one.
    const bool from_good = sound &&
                           continues(last_good_->bytes, frame, at - last_good_->at, toggled_) &&
                           (!next_adjoins_ || flag_flipped(last_good_->bytes, frame));
    const bool from_jump =
        sound && jump_ && continues(jump_->bytes, frame, at - jump_->at, toggled_);
    if ((from_good || from_jump) && spans_silence) {
        // A jump waiting for its confirmation and then a frame across a silence: neither shows
        // the phase.
        if (jump_) {
            lose_lock();
            return true;
        }
        // The adapter held its rest back, most likely; but a piece and the frame after it can
        // read as one: the next frame says which.
        jump_ = Frame{std::string(frame), at};
        ++jumps_in_a_row_;
        take_front(length, HoldReason::unconfirmed, events);
        return true;
    }
    if (from_jump && !from_good && jump_is_a_shift(frame)) {
        lose_lock();
        return true;
    }
    if (from_jump && !from_good &&
        other_phase_moved(older_good_ + last_good_->bytes + jump_->bytes + std::string(frame),
                          jump_->at - last_good_->at)) {
        disprove_reads(at);
        return true;
    }
    if (from_good && !jump_ && standing_turned_elsewhere(frame, at)) {
        disprove_reads(at);
        return true;
    }
    if (from_good || from_jump) {
        check_.observe(frame);
        if (!checked) {
            // A bit the line flipped, caught by the console's own check.
            take_front(length, HoldReason::check_failed, events);
            return true;
        }
        jump_.reset();
        jumps_in_a_row_ = 0;
        put_on_air(length, events);
        return true;
    }
    // A jump is measured from the frame before it: a changed status and then a reset shot clock
    // are two jumps in a row, and the second waits for its confirmation like the first.
    const Frame& before = jump_ ? *jump_ : *last_good_;
    if (sound && checked && jumps_from(before.bytes, frame, at - before.at, toggled_) &&
        jumps_in_a_row_ < kMostJumpsInARow) {
        jump_ = Frame{std::string(frame), at};
        ++jumps_in_a_row_;
        take_front(length, HoldReason::unconfirmed, events);
        return true;
    }
    const std::string seen =
        older_good_ + last_good_->bytes + (jump_ ? jump_->bytes : "") + std::string(frame);
    if (other_phase_moved(seen, at - before.at))
        disprove_reads(at);
    else
        lose_lock();
    return true;
}

namespace {

bool fits_as_frame(std::string_view window, const phase_hunt::CheckFilter& check) {
    return clock_is_sound(window) && check.passes(window) && !holds_shorter_frames(window);
}

}  // namespace

// A jump that the next frame confirms may still be the phase moved by a byte or two the line
// added or lost: read that far off, the same bytes continue the last good clock. A standing clock
// under a tail that repeats its head confirms such a window as well as a true jump.
bool FrameAssembler::flag_flipped(std::string_view before, std::string_view after) const {
    return toggled_ == 0 || (static_cast<unsigned char>(before[0] ^ after[0]) & toggled_) != 0;
}

bool FrameAssembler::jump_is_a_shift(std::string_view frame) const {
    const std::size_t length = *length_;
    const std::string seen = last_good_->bytes + jump_->bytes + std::string(frame);
    const std::string_view line(seen);
    const auto elapsed = jump_->at - last_good_->at;
    for (std::size_t start = length - kMostShift; start <= length + kMostShift; ++start) {
        const std::string_view window = line.substr(start, length);
        if (start != length && fits_as_frame(window, check_filter()) &&
            continues(last_good_->bytes, window, elapsed, toggled_))
            return true;
    }
    return false;
}

// A lock whose clock has not yet moved in phase was taken on timing: if the frames read at
// another phase moved where this one jumped, that phase is as likely the console's. `seen` is
// the frames in phase, byte for byte as the line brought them.
bool FrameAssembler::other_phase_moved(std::string_view seen, Clock::duration elapsed) const {
    if (moves_in_lock_ >= phase_hunt::kMovesToProve)
        return false;
    const std::size_t length = *length_;
    for (std::size_t start = 1; start < length; ++start) {
        for (std::size_t at = start; at + 2 * length <= seen.size(); at += length) {
            const std::string_view before = seen.substr(at, length);
            const std::string_view after = seen.substr(at + length, length);
            if (fits_as_frame(before, check_filter()) && fits_as_frame(after, check_filter()) &&
                clock_moved(before, after) && continues(before, after, elapsed, toggled_))
                return true;
        }
    }
    return false;
}

// A standing clock whose tail changed under it: where the phase was taken on timing, the frames
// read at another phase may have moved.
bool FrameAssembler::standing_turned_elsewhere(std::string_view frame, Clock::time_point at) const {
    if (older_good_.size() != frame.size() || frame == last_good_->bytes ||
        clock_moved(last_good_->bytes, frame))
        return false;
    return other_phase_moved(older_good_ + last_good_->bytes + std::string(frame),
                             at - last_good_->at);
}

void FrameAssembler::put_on_air(std::size_t length, Events& events) {
    const Clock::time_point at = line_.arrival(length - 1);
    // It goes out with the read that brought its last byte, unless it waited for later bytes.
    const bool at_last_byte = at == line_.last_arrival();
    std::string frame = drop_front(length);
    silence_phase_.reset();
    if (last_good_ && clock_moved(last_good_->bytes, frame))
        ++moves_in_lock_;
    if (moves_in_lock_ >= phase_hunt::kMovesToProve)
        reads_disproved_ = false;
    older_good_ = next_adjoins_ && last_good_ ? last_good_->bytes : "";
    next_adjoins_ = true;
    last_good_ = Frame{frame, at};
    ++frames_in_lock_;
    // More whole frames waiting at once than a console sends between two reads: the reader fell
    // behind, and only the newest of them goes on air.
    const std::size_t waiting = line_.size() / length + 1;
    behind_ = behind_ || waiting > kMostFramesPerRead;
    if (behind_ && waiting > 1) {
        events.push_back(
            {AssemblyEvent::Kind::held_back, std::move(frame), HoldReason::superseded});
        return;
    }
    events.push_back(
        {AssemblyEvent::Kind::frame, std::move(frame), HoldReason::out_of_step, at_last_byte});
}

// Not locked: the line is searched for the phase, window end by window end.
bool FrameAssembler::regain(Events& events) {
    // A check byte that the frames of a line kept failing is another console's, or none: after
    // the bytes of that many frames without a lock, hunting goes on without it. (Time alone says
    // nothing: the console may only have paused.)
    if (check_.rule() &&
        unlocked_bytes_ > kForgetCheckFrames * length_.value_or(phase_hunt::kLongestFrame))
        check_.forget();
    // The last good clock stays known: a console that comes back showing the very frame it
    // left on air shows its phase by that alone.
    if (state_ == LockState::lost && last_good_ && line_.last_arrival() &&
        *line_.last_arrival() - last_good_->at > kForgetClock) {
        state_ = LockState::hunting;
        old_phase_.reset();
    }
    // Not for ever: a console that stands that long is dark, which a line that changed its
    // ways (an adapter replugged) would not deserve.
    if (reads_disproved_ && line_.last_arrival() &&
        *line_.last_arrival() - disproved_at_ > kForgetClock)
        reads_disproved_ = false;
    phase_hunt::StandingHints hints{!reads_disproved_, {}, toggled_};
    if (last_good_ && line_.last_arrival() &&
        *line_.last_arrival() - last_good_->at <= kForgetClock)
        hints.last_frame = last_good_->bytes;
    int partial = 0;
    for (std::size_t end = searched_to_ + 1; end <= line_.size(); ++end) {
        if (returns_with_last_frame(end) || resumes_after_silence(end)) {
            lock_on(last_good_->bytes.size(), end, events);
            return true;
        }
        if (state_ == LockState::lost) {
            if (const auto length = regain_near(end)) {
                lock_on(*length, end, events);
                return true;
            }
        }
        const bool newest = end == line_.size();
        if (const auto length = phase_hunt::run_length_at(line_, end, kFramesToLock, check_filter(),
                                                          newest ? &partial : nullptr, hints)) {
            lock_on(*length, end, events);
            lock_on_reads_ = moves_in_lock_ < phase_hunt::kMovesToProve;
            return true;
        }
    }
    searched_to_ = line_.size();
    if (state_ != LockState::lost)
        state_ = partial >= 2 ? LockState::confirming : LockState::hunting;
    return false;
}

// The frame last on air, byte for byte, ends here: a console that paused, or a line that
// spoilt frames, and then the same standing clock. No other phase reads as that frame, however
// long ago it was on air, unless the frame is the same when turned (its bytes repeat).
bool FrameAssembler::returns_with_last_frame(std::size_t end) const {
    if (!last_good_ || !ever_locked_)
        return false;
    const std::string& good = last_good_->bytes;
    const std::size_t length = good.size();
    if (end < length || line_.bytes().substr(end - length, length) != good ||
        !phase_hunt::newest_is_sound(line_, length, end, check_filter()))
        return false;
    for (std::size_t turn = 1; turn < length; ++turn) {
        if (good.compare(turn, length - turn, good, 0, length - turn) == 0 &&
            good.compare(0, turn, good, length - turn, turn) == 0)
            return false;
    }
    return true;
}

// A console that paused and came back with a standing clock under the head it had (a period
// ended, a timeout): a run of frames of the old length from the first byte after the silence
// on, the first with the last good frame's status and interval. Where a standing clock alone
// cannot show its phase, the console's own pause and its head together do.
bool FrameAssembler::resumes_after_silence(std::size_t end) const {
    if (!last_good_ || !ever_locked_)
        return false;
    const std::size_t length = last_good_->bytes.size();
    if (end < kFramesToLock * length)
        return false;
    const phase_hunt::Run run =
        phase_hunt::run_ending_at(line_, length, end, kFramesToLock, check_filter());
    if (run.frames < kFramesToLock)
        return false;
    const std::size_t from = end - static_cast<std::size_t>(run.frames) * length;
    if (!line_.read_begins_after(from, kSilence))
        return false;
    return heads_agree(last_good_->bytes, line_.bytes().substr(from, length), toggled_);
}

// Lost: near the clock that was on air, the phase shows itself sooner.
std::optional<std::size_t> FrameAssembler::regain_near(std::size_t end) const {
    // The longer ago, the more a clock may have moved, and the less it proves.
    if (!last_good_ || line_.arrival(end - 1) - last_good_->at > kNearClock)
        return std::nullopt;
    if (regains_at_old_length(end))
        return *length_;
    // A console that changed its frame length: three frames of the new length that continue each
    // other, the first continuing the last good clock. (A jump from it would not do: a tail that
    // repeats the head reads as one at every other length.)
    for (std::size_t length = phase_hunt::kShortestFrame;
         length <= phase_hunt::kLongestFrame && 3 * length <= end; ++length) {
        if (length == *length_)
            continue;
        const phase_hunt::Run run =
            phase_hunt::run_ending_at(line_, length, end, kFramesAtNewLength, check_filter());
        if (run.frames < kFramesAtNewLength)
            continue;
        const std::size_t first_end = end - (kFramesAtNewLength - 1) * length;
        const std::string_view first = line_.bytes().substr(first_end - length, length);
        if (continues(last_good_->bytes, first, line_.arrival(first_end - 1) - last_good_->at,
                      toggled_))
            return length;
    }
    return std::nullopt;
}

bool FrameAssembler::regains_at_old_length(std::size_t end) const {
    const std::size_t length = *length_;
    if (end < length || !phase_hunt::newest_is_sound(line_, length, end, check_filter()))
        return false;
    const std::string_view frame = line_.bytes().substr(end - length, length);
    const Clock::time_point at = line_.arrival(end - 1);
    const Frame& good = *last_good_;
    // At the old phase, or where the bytes after a silence began, one frame that continues the
    // last good clock: a frame spoilt in place, or a console that stopped mid-frame.
    // Only while the loss is fresh: frames later, the old phase is as good as any other.
    const std::size_t phase = (end - length) % length;
    // (Not for a console that toggles a flag with every frame: how many frames the line spoilt
    // since, and so which way the flag should stand, nobody knows.)
    if (toggled_ == 0 && unlocked_bytes_ <= kFreshLossFrames * length &&
        (phase == old_phase_ || phase == silence_phase_) &&
        continues(good.bytes, frame, at - good.at, toggled_))
        return true;
    // At a new phase, two: the first continuing the last good clock, the second the first. Or
    // three, when the game made the second a jump (a reset, a changed status) that the third
    // confirms.
    if (end < 2 * length)
        return false;
    const std::string_view before = line_.bytes().substr(end - 2 * length, length);
    const Clock::time_point before_at = line_.arrival(end - length - 1);
    if (!check_filter().passes(before) || holds_shorter_frames(before) ||
        !continues(before, frame, at - before_at, toggled_) || !flag_flipped(before, frame))
        return false;
    if (continues(good.bytes, before, before_at - good.at, toggled_))
        return true;
    if (end < 3 * length)
        return false;
    const std::string_view first = line_.bytes().substr(end - 3 * length, length);
    const Clock::time_point first_at = line_.arrival(end - 2 * length - 1);
    return check_filter().passes(first) && !holds_shorter_frames(first) &&
           continues(good.bytes, first, first_at - good.at, toggled_) &&
           jumps_from(first, before, before_at - first_at, toggled_);
}

void FrameAssembler::lock_on(std::size_t length, std::size_t end, Events& events) {
    // The flag a run of frames toggled is the console's; a run that toggled none leaves the one
    // known (a relock near the last clock is too short to show it).
    const phase_hunt::Run run =
        phase_hunt::run_ending_at(line_, length, end, kFramesToLock, check_filter());
    if (run.toggled_every_step && run.frames >= kFramesToLock)
        toggled_ = run.toggled;
    // The frames of the run continue each other: a check byte can be learned from them too.
    for (int k = run.frames; k >= 1; --k)
        check_.observe(line_.bytes().substr(end - static_cast<std::size_t>(k) * length, length));
    take_front(end - length, searching_reason(), events);
    next_adjoins_ = false;
    lock_on_reads_ = false;
    length_ = length;
    state_ = LockState::locked;
    ever_locked_ = true;
    unlocked_bytes_ = 0;
    old_phase_.reset();
    silence_phase_.reset();
    jump_.reset();
    jumps_in_a_row_ = 0;
    put_on_air(length, events);
    moves_in_lock_ = run.moves;
    if (moves_in_lock_ >= phase_hunt::kMovesToProve)
        reads_disproved_ = false;
}

// Another phase moved where the lock's stood. If the reads alone had placed the lock, they
// misled: an adapter that starts every read at the same wrong byte does so again.
void FrameAssembler::disprove_reads(Clock::time_point at) {
    if (lock_on_reads_) {
        reads_disproved_ = true;
        disproved_at_ = at;
    }
    lose_lock();
}

void FrameAssembler::lose_lock() {
    // A lock regained near the last clock that fails again at once was no lock: the length or the
    // phase is another, and only a fresh run of frames shows which.
    state_ = frames_in_lock_ < kFramesToTrustLock ? LockState::hunting : LockState::lost;
    frames_in_lock_ = 0;
    old_phase_ = 0;
    jump_.reset();
    jumps_in_a_row_ = 0;
    searched_to_ = 0;
}

// The bytes after a silence usually start a frame; those before it may be a piece the adapter
// held, or a console that stopped mid-frame. Which it was shows once the frame across it is judged.
void FrameAssembler::note_silence() {
    // Locked, the first silence inside the frame in phase is the one that frame is judged by:
    // a console that stopped twice mid-frame leaves two.
    if (state_ == LockState::locked && silence_phase_ && *silence_phase_ != 0)
        return;
    if (!line_.empty() && length_ && state_ != LockState::hunting)
        silence_phase_ = line_.size() % *length_;
}

HoldReason FrameAssembler::searching_reason() const {
    if (state_ == LockState::lost)
        return HoldReason::out_of_step;
    return ever_locked_ ? HoldReason::hunting : HoldReason::learning;
}

// Hunting keeps only the bytes a run can still end in.
void FrameAssembler::trim(Events& events) {
    if (line_.size() <= kHuntBytes + phase_hunt::kLongestFrame)
        return;
    take_front(line_.size() - kHuntBytes, searching_reason(), events);
}

void FrameAssembler::take_front(std::size_t count, HoldReason reason, Events& events) {
    if (count == 0)
        return;
    next_adjoins_ = false;
    events.push_back({AssemblyEvent::Kind::held_back, drop_front(count), reason});
}

// Phases are counted from the first byte kept.
std::string FrameAssembler::drop_front(std::size_t count) {
    for (std::optional<std::size_t>* phase : {&old_phase_, &silence_phase_}) {
        if (*phase && length_)
            **phase = (**phase + *length_ - count % *length_) % *length_;
    }
    searched_to_ = searched_to_ > count ? searched_to_ - count : 0;
    return line_.take_front(count);
}
