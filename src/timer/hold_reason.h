#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Why bytes read from the console did not go on air as a frame. A wrong clock is believed; a
// frozen one is seen and recovers, so whatever cannot be shown to be one whole frame of the
// console, in step, is held back for one of these reasons.
enum class HoldReason {
    learning,     // the console's frame length and pace are not known yet
    incomplete,   // a piece of a frame whose rest never came
    out_of_step,  // bytes whose frame boundaries cannot be shown
    superseded,   // an older whole frame read together with a newer one
    unconfirmed,  // a whole frame whose head differs from the console's, until the next agrees
};

inline constexpr std::size_t kHoldReasonCount = 5;

inline constexpr std::array<HoldReason, kHoldReasonCount> kHoldReasons = {
    HoldReason::learning, HoldReason::incomplete, HoldReason::out_of_step, HoldReason::superseded,
    HoldReason::unconfirmed};

// The reason's name as the metrics label and the status answer carry it ("out_of_step").
std::string_view hold_reason_name(HoldReason reason);

// The reason as the log and the offline decode say it ("帧边界无法确认").
std::string_view hold_reason_text(HoldReason reason);
