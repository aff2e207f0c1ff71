#include "timer/frame_assembler.h"

#include <algorithm>
#include <utility>

namespace {

using namespace std::chrono_literals;

// A frame that waits for the quiet behind it waits a half longer than its longest inner gap, and
// this much more: a boundary the count missed would be that gap.
constexpr auto kWaitMargin = 2ms;
// Frames in one span beyond which it is no backlog but bytes out of step.
constexpr std::size_t kMaxSpanFrames = 64;

void hold_back(FrameAssembler::Events& events, HoldReason reason, std::string bytes) {
    if (bytes.empty())
        return;
    events.push_back({AssemblyEvent::Kind::held_back, std::move(bytes), reason});
}

std::string head_of(std::string_view frame) {
    return std::string(frame.substr(0, 2));
}

}  // namespace

FrameAssembler::Events FrameAssembler::add(std::string_view bytes, Clock::time_point now) {
    Events events;
    if (bytes.empty())
        return events;
    const std::optional<Clock::duration> gap =
        last_arrival_ ? std::optional(now - *last_arrival_) : std::nullopt;
    if (gap && *gap >= kQuietGap && burst_bytes_ > 0)
        end_burst(events);
    if (!in_step_ && length_ && !group_.empty() && gap >= inner_bound_)
        end_group(events);
    events.push_back({AssemblyEvent::Kind::chunk, std::string(bytes)});
    if (burst_bytes_ == 0) {
        burst_gap_before_ = gap;
        burst_head_.clear();
    }
    if (burst_head_.size() < 2)
        burst_head_.append(bytes.substr(0, 2 - burst_head_.size()));
    burst_bytes_ += bytes.size();
    if (in_step_) {
        add_in_step(bytes, now, events);
    } else {
        if (group_.empty()) {
            group_gap_before_ = gap;
            group_lone_head_ = lone_head();
        }
        group_.append(bytes);
        if (group_.size() > kMaxGroupBytes) {
            // A line that never falls quiet shows no boundary at all.
            hold_back(events, held_reason(), std::exchange(group_, {}));
            group_gap_before_.reset();
        }
    }
    last_arrival_ = now;
    return events;
}

FrameAssembler::Events FrameAssembler::advance(Clock::time_point now) {
    Events events;
    if (!last_arrival_)
        return events;
    const Clock::duration quiet = now - *last_arrival_;
    if (burst_bytes_ > 0 && quiet >= kQuietGap)
        end_burst(events);
    if (!in_step_) {
        if (!group_.empty() && (!length_ || quiet >= inner_bound_))
            end_group(events);
        return events;
    }
    if (waiting_ && now >= waiting_->until) {
        std::string frame = std::move(waiting_->frame);
        waiting_.reset();
        put_on_air(std::move(frame), false, events);
    }
    if (!span_.bytes.empty() && quiet >= hold_time_)
        lose_step(HoldReason::incomplete, events);
    return events;
}

FrameAssembler::Events FrameAssembler::flush() {
    Events events;
    if (in_step_)
        lose_step(HoldReason::incomplete, events);
    hold_back(events, length_ ? HoldReason::incomplete : HoldReason::learning,
              std::exchange(group_, {}));
    burst_bytes_ = 0;
    group_gap_before_.reset();
    last_arrival_.reset();
    return events;
}

std::optional<FrameAssembler::Clock::time_point> FrameAssembler::next_deadline() const {
    std::optional<Clock::time_point> deadline;
    auto consider = [&deadline](Clock::time_point at) {
        deadline = deadline ? std::min(*deadline, at) : at;
    };
    if (!last_arrival_)
        return deadline;
    if (!in_step_ && !group_.empty())
        consider(*last_arrival_ + (length_ ? inner_bound_ : kQuietGap));
    if (in_step_ && waiting_)
        consider(waiting_->until);
    if (in_step_ && !span_.bytes.empty())
        consider(*last_arrival_ + hold_time_);
    return deadline;
}

// Lone bursts of a frame's length that do not share one head are pieces of a longer frame cut
// at one place every time, not frames: their heads prove nothing.
void FrameAssembler::note_lone_head(const std::string& head) {
    lone_heads_.push_back(head);
    if (lone_heads_.size() > kLoneHeads)
        lone_heads_.erase(lone_heads_.begin());
}

std::optional<std::string> FrameAssembler::lone_head() const {
    if (lone_heads_.size() < kLoneHeads ||
        !std::all_of(lone_heads_.begin(), lone_heads_.end(),
                     [&](const std::string& h) { return h == lone_heads_.front(); }))
        return std::nullopt;
    return lone_heads_.front();
}

HoldReason FrameAssembler::held_reason() const {
    return length_ ? HoldReason::out_of_step : HoldReason::learning;
}

// The learner sees every burst; a length it settles on that differs from the one in use means
// the console's frame has changed.
void FrameAssembler::end_burst(Events& events) {
    const std::size_t bytes = std::exchange(burst_bytes_, 0);
    pace_.add_burst(bytes, *last_arrival_, burst_gap_before_);
    const std::optional<std::size_t> learned = pace_.length();
    if (learned && learned != length_) {
        if (in_step_)
            lose_step(HoldReason::out_of_step, events);
        if (!group_.empty() && !length_) {
            // The burst that taught the length was gathered while it was unknown.
            hold_back(events, HoldReason::learning, std::exchange(group_, {}));
            group_gap_before_.reset();
        }
        length_ = learned;
    }
    if (!in_step_ && length_ && !pace_.supports(*length_)) {
        // Out of step, and the line no longer bears the length out (the console's frame changed
        // to a length whose frames the adapter cuts too often to agree on): pieces of that
        // length must not pass for frames; learn afresh.
        hold_back(events, HoldReason::out_of_step, std::exchange(group_, {}));
        group_gap_before_.reset();
        length_.reset();
        lone_heads_.clear();
    }
    if (bytes == length_)
        note_lone_head(burst_head_);
    // The pace and the length change only here; every read and wake-up asks for these.
    if (length_) {
        inner_bound_ = pace_.inner_gap_bound(*length_);
        hold_time_ = pace_.hold_time(*length_);
    }
}

// Out of step, bytes whose gaps lie inside a frame are gathered as one group. A group of exactly
// one frame's length that stood apart on the line is taken as a frame's place, not yet as a
// frame: the next frame, counted from its end, has to show itself.
void FrameAssembler::end_group(Events& events) {
    std::string group = std::exchange(group_, {});
    const std::optional<Clock::duration> gap_before = std::exchange(group_gap_before_, {});
    // Its head must be the one of the last frame that came as a burst of its own before it: an
    // adapter that cuts every frame at one place can make a frame's tail and the next head look
    // like a frame standing apart.
    if (!length_ || group.size() != *length_ || !gap_before || *gap_before < inner_bound_ ||
        head_of(group) != group_lone_head_) {
        hold_back(events, held_reason(), std::move(group));
        return;
    }
    console_head_ = head_of(group);
    new_head_.reset();
    hold_back(events, HoldReason::out_of_step, std::move(group));
    in_step_ = true;
    after_backlog_ = false;
    span_ = {};
    waiting_.reset();
    boundary_at_ = *last_arrival_;
}

void FrameAssembler::add_in_step(std::string_view bytes, Clock::time_point now, Events& events) {
    const std::size_t length = *length_;
    if (waiting_) {
        // Bytes came before the quiet that was to show the frame's end.
        hold_back(events, HoldReason::out_of_step, std::move(waiting_->frame));
        waiting_.reset();
    }
    if (span_.bytes.empty()) {
        span_.lead_gap = now - boundary_at_;
    } else {
        span_.max_inner_gap = std::max(span_.max_inner_gap, now - *last_arrival_);
    }
    const std::size_t before = span_.bytes.size();
    span_.bytes.append(bytes);
    const std::size_t after = span_.bytes.size();
    // Counted boundaries strictly inside this read.
    if ((after - 1) / length > before / length)
        ++span_.crossing_reads;
    if (after % length == 0) {
        land(now, events);
        return;
    }
    if (span_.crossing_reads >= 2 || after / length > kMaxSpanFrames)
        lose_step(HoldReason::out_of_step, events);
}

// A read ended exactly on a counted boundary: the newest frame of the span is judged.
void FrameAssembler::land(Clock::time_point now, Events& events) {
    const std::size_t length = *length_;
    Span span = std::exchange(span_, {});
    boundary_at_ = now;
    const std::size_t frames_in_span = span.bytes.size() / length;
    if (frames_in_span > 1 && after_backlog_) {
        // A backlog comes after a stall, once; several frames at once, again and again at the
        // console's pace, are one longer frame.
        span_ = std::move(span);
        lose_step(HoldReason::out_of_step, events);
        return;
    }
    std::string newest = span.bytes.substr(span.bytes.size() - length);
    hold_back(events, HoldReason::superseded, span.bytes.substr(0, span.bytes.size() - length));
    if (frames_in_span > 1 && !after_stall(span.lead_gap, frames_in_span)) {
        // Several frames at once with no stall before them to gather them: one longer frame.
        after_backlog_ = true;
        hold_back(events, HoldReason::out_of_step, std::move(newest));
        return;
    }

    const bool close_together = span.max_inner_gap < inner_bound_ && span.lead_gap >= inner_bound_;
    // Several frames at once are a backlog, or a frame grown to a multiple of the length: the
    // frame after them has to show its end by the quiet behind it.
    const bool after_backlog = std::exchange(after_backlog_, frames_in_span > 1);
    if (close_together && !after_backlog) {
        put_on_air(std::move(newest), true, events);
        return;
    }
    const Clock::duration wait =
        std::max<Clock::duration>(kQuietGap, span.max_inner_gap * 3 / 2 + kWaitMargin);
    waiting_ = Waiting{std::move(newest), now + wait};
}

// A backlog of n frames gathers only while the reader waits about n frame times: frames read
// together sooner are a frame grown to a multiple of the length.
bool FrameAssembler::after_stall(Clock::duration lead_gap, std::size_t frames) const {
    const std::optional<Clock::duration> interval = pace_.frame_interval(*length_);
    return interval && lead_gap * 2 >= *interval * (2 * static_cast<long>(frames) - 1);
}

void FrameAssembler::put_on_air(std::string frame, bool at_last_byte, Events& events) {
    const std::string head = head_of(frame);
    if (head != console_head_) {
        // A console changes its status or its interval byte, one at a time; a head that differs
        // in both is taken only once a frame with it came as a burst of its own, for bytes out of
        // step that repeat (a stopped clock) agree with each other too.
        const bool one_field = head.size() == 2 && console_head_.size() == 2 &&
                               (head[0] == console_head_[0] || head[1] == console_head_[1]);
        if (new_head_ != head || !(one_field || lone_head() == head)) {
            new_head_ = head;
            hold_back(events, HoldReason::unconfirmed, std::move(frame));
            return;
        }
        console_head_ = head;
    }
    new_head_.reset();
    events.push_back(
        {AssemblyEvent::Kind::frame, std::move(frame), HoldReason::out_of_step, at_last_byte});
}

void FrameAssembler::lose_step(HoldReason reason, Events& events) {
    if (waiting_)
        hold_back(events, HoldReason::out_of_step, std::move(waiting_->frame));
    waiting_.reset();
    hold_back(events, reason, std::move(span_.bytes));
    span_ = {};
    in_step_ = false;
    // The bytes that follow in this burst show no boundary before them.
    group_gap_before_.reset();
}
