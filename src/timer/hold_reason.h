#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// Why bytes read from the console did not go on air as a frame. A wrong clock is believed; a
// frozen one is seen and recovers, so whatever cannot be shown to be one whole frame of the
// console, in phase, is held back for one of these reasons.
enum class HoldReason {
    learning,      // no phase found yet since the line opened: the console is not known
    incomplete,    // a piece of a frame whose rest never came
    out_of_step,   // the lock was lost: bytes between the last good frame and the phase regained
    superseded,    // an older whole frame read together with newer ones: the reader fell behind
    unconfirmed,   // a whole frame whose clock or head jumped, until the next one confirms it
    hunting,       // the lock was lost long ago: no phase found again yet
    check_failed,  // a whole frame in phase that fails the console's check byte
};

inline constexpr std::size_t kHoldReasonCount = 7;

inline constexpr std::array<HoldReason, kHoldReasonCount> kHoldReasons = {
    HoldReason::learning,    HoldReason::incomplete,  HoldReason::out_of_step,
    HoldReason::superseded,  HoldReason::unconfirmed, HoldReason::hunting,
    HoldReason::check_failed};

// The reason's name as the metrics label and the status answer carry it ("out_of_step").
std::string_view hold_reason_name(HoldReason reason);

// The reason as the log and the offline decode say it ("帧边界无法确认").
std::string hold_reason_text(HoldReason reason);
