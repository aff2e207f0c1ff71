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
// Frames read at once beyond which the reader fell behind: only the newest goes on air.
constexpr std::size_t kMostFramesPerRead = 2;
// A clock older than this says nothing of the one the console shows now.
constexpr auto kForgetClock = 10s;
// Kept while hunting: a run of four of the longest frames.
constexpr std::size_t kHuntBytes = kFramesToLock * phase_hunt::kLongestFrame;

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
        on_silence(events);
    events.push_back({AssemblyEvent::Kind::chunk, std::string(bytes)});
    line_.append(bytes, now);
    if (state_ == LockState::locked && length_ && line_.size() / *length_ > kMostFramesPerRead)
        backlog_ = line_.size() / *length_ - 1;
    assemble(events);
    return events;
}

FrameAssembler::Events FrameAssembler::advance(Clock::time_point now) {
    Events events;
    if (const auto last = line_.last_arrival(); last && now - *last >= kSilence)
        on_silence(events);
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

std::optional<FrameAssembler::Clock::time_point> FrameAssembler::next_deadline() const {
    const auto last = line_.last_arrival();
    if (line_.empty() || !last)
        return std::nullopt;
    return *last + kSilence;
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
    return {check_.rule(), length_.value_or(0)};
}

// Locked: the next whole frame in phase is judged by what it says.
bool FrameAssembler::track(Events& events) {
    const std::size_t length = *length_;
    if (line_.size() < length)
        return false;
    const std::string_view frame = line_.bytes().substr(0, length);
    const Clock::time_point at = line_.arrival(length - 1);
    const bool sound = clock_is_sound(frame) &&
                       starts_like_next_frame(frame, line_.bytes().substr(length, 2)) &&
                       !holds_shorter_frames(frame);
    const bool checked = check_filter().passes(frame);
    const bool from_good = sound && continues(last_good_->bytes, frame, at - last_good_->at);
    const bool from_jump = sound && jump_ && continues(jump_->bytes, frame, at - jump_->at);
    if (from_good || from_jump) {
        check_.observe(frame);
        if (!checked) {
            // A bit the line flipped, caught by the console's own check.
            take_front(length, HoldReason::check_failed, events);
            return true;
        }
        jump_.reset();
        put_on_air(length, events);
        return true;
    }
    const Clock::duration since_good = at - last_good_->at;
    const bool jumped = clock_is_sound(frame) && heads_agree(last_good_->bytes, frame);
    if (sound && checked && !jump_ &&
        (jumped || head_changed_once(last_good_->bytes, frame, since_good))) {
        jump_ = Frame{std::string(frame), at};
        take_front(length, HoldReason::unconfirmed, events);
        return true;
    }
    lose_lock();
    return true;
}

void FrameAssembler::put_on_air(std::size_t length, Events& events) {
    const Clock::time_point at = line_.arrival(length - 1);
    std::string frame = line_.take_front(length);
    searched_to_ = 0;
    last_good_ = Frame{frame, at};
    if (backlog_ > 0) {
        --backlog_;
        events.push_back(
            {AssemblyEvent::Kind::held_back, std::move(frame), HoldReason::superseded});
        return;
    }
    events.push_back({AssemblyEvent::Kind::frame, std::move(frame), HoldReason::out_of_step, true});
}

// Not locked: the line is searched for the phase, window end by window end.
bool FrameAssembler::regain(Events& events) {
    if (state_ == LockState::lost && last_good_ && line_.last_arrival() &&
        *line_.last_arrival() - last_good_->at > kForgetClock) {
        state_ = LockState::hunting;
        last_good_.reset();
        old_phase_.reset();
    }
    int partial = 0;
    for (std::size_t end = searched_to_ + 1; end <= line_.size(); ++end) {
        if (state_ == LockState::lost && regain_near(end)) {
            lock_on(*length_, end, events);
            return true;
        }
        const bool newest = end == line_.size();
        if (const auto length = phase_hunt::run_length_at(line_, end, kFramesToLock, check_filter(),
                                                          newest ? &partial : nullptr)) {
            lock_on(*length, end, events);
            return true;
        }
    }
    searched_to_ = line_.size();
    if (state_ != LockState::lost)
        state_ = partial >= 2 ? LockState::confirming : LockState::hunting;
    return false;
}

// Lost: near the clock that was on air, the phase shows itself sooner.
bool FrameAssembler::regain_near(std::size_t end) const {
    const std::size_t length = *length_;
    if (!last_good_ || end < length ||
        !phase_hunt::newest_is_sound(line_, length, end, check_filter()))
        return false;
    const std::string_view frame = line_.bytes().substr(end - length, length);
    const Clock::time_point at = line_.arrival(end - 1);
    const Frame& good = *last_good_;
    // At the old phase, one frame that continues the last good clock: a frame spoilt in place.
    if (old_phase_ && (end - length) % length == *old_phase_ &&
        continues(good.bytes, frame, at - good.at))
        return true;
    // At a new phase, two: the first continuing the last good clock, the second the first.
    if (end < 2 * length)
        return false;
    const std::string_view before = line_.bytes().substr(end - 2 * length, length);
    const Clock::time_point before_at = line_.arrival(end - length - 1);
    return check_filter().passes(before) && continues(good.bytes, before, before_at - good.at) &&
           continues(before, frame, at - before_at);
}

void FrameAssembler::lock_on(std::size_t length, std::size_t end, Events& events) {
    take_front(end - length, searching_reason(), events);
    if (length_ != length)
        check_.forget();
    length_ = length;
    state_ = LockState::locked;
    ever_locked_ = true;
    old_phase_.reset();
    jump_.reset();
    backlog_ = 0;
    put_on_air(length, events);
}

void FrameAssembler::lose_lock() {
    state_ = LockState::lost;
    old_phase_ = 0;
    jump_.reset();
    backlog_ = 0;
    searched_to_ = 0;
}

void FrameAssembler::on_silence(Events& events) {
    if (line_.empty())
        return;
    if (state_ == LockState::locked) {
        take_front(line_.size(), HoldReason::incomplete, events);
        lose_lock();
        return;
    }
    take_front(line_.size(), searching_reason(), events);
    if (state_ == LockState::lost)
        old_phase_ = 0;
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
    if (old_phase_ && length_)
        *old_phase_ = (*old_phase_ + *length_ - count % *length_) % *length_;
    searched_to_ = searched_to_ > count ? searched_to_ - count : 0;
    events.push_back({AssemblyEvent::Kind::held_back, line_.take_front(count), reason});
}
