/*
 * Judges by content whether frames cut from the line are in phase, through range checks and by
 * comparing one frame with another. Both clocks are turned into tenths of a second, and a pair
 * continues when each stands or falls by no more than the elapsed time allows. No state is kept:
 * the caller brings the elapsed time and the status flag known to toggle. continues and jumps_from
 * call clock_is_sound first, because byte_at checks no bounds.
 */
#include "timer/clock_continuity.h"

#include <algorithm>
#include <bit>

namespace {

using namespace std::chrono_literals;

constexpr int kMostMinutes = 99;
constexpr int kMostSeconds = 59;
constexpr int kMostTwoDigits = 99;
// Time between frames is measured where they arrive; adapters and stalls stretch and shrink it.
// Frames read together still lie a console period apart, and a period may run 30 % long.
constexpr auto kSlowestPeriod = 200ms;
constexpr int kSlackTenths = 1;

// Without the cast, a byte above 0x7F could turn negative where char is signed and pass the upper
// limits.
int byte_at(std::string_view frame, std::size_t i) {
    return static_cast<unsigned char>(frame[i]);
}

bool minutes_first_sound(std::string_view f) {
    return byte_at(f, 2) <= kMostMinutes && byte_at(f, 3) <= kMostSeconds;
}

bool seconds_first_sound(std::string_view f) {
    return byte_at(f, 3) <= kMostMinutes && byte_at(f, 2) <= kMostSeconds;
}

// 9 minutes, 58 seconds and a byte 4 of 37 give (9 * 60 + 58) * 10 + 7 = 5987.
int game_tenths(std::string_view f, bool minutes_first) {
    const int minutes = byte_at(f, minutes_first ? 2 : 3);
    const int seconds = byte_at(f, minutes_first ? 3 : 2);
    return (minutes * 60 + seconds) * 10 + byte_at(f, 4) % 10;
}

// Byte 5 at 24 and byte 4 at 37 give 243: the tens digit belongs to this clock, the units digit to
// the game clock.
int shot_tenths(std::string_view f) {
    return byte_at(f, 5) * 10 + byte_at(f, 4) / 10;
}

int allowed_tenths(std::chrono::steady_clock::duration elapsed) {
    const auto span = std::max<std::chrono::steady_clock::duration>(elapsed, kSlowestPeriod);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
    // Half as much again, rounded up to whole tenths, plus the slack: 200 ms give 300, then 3,
    // then 4 tenths. Frames with no time between them get these 4 as well.
    return static_cast<int>((ms * 3 / 2 + 99) / 100) + kSlackTenths;
}

// Some consoles toggle a flag in the status byte with every frame.
bool status_agrees(std::string_view a, std::string_view b) {
    // Which flag toggles is not known here, so any single bit may differ.
    return std::popcount(static_cast<unsigned>(byte_at(a, 0) ^ byte_at(b, 0))) <= 1;
}

bool counts_down(int before, int after, int allowed) {
    // A clock that rises, as a reset from 14 to 24 seconds does, fails here however long the gap.
    return after <= before && before - after <= allowed;
}

// The status byte is the same, but for the flag the console toggles (`toggled`, 0: none known).
bool status_same(std::string_view a, std::string_view b, unsigned char toggled) {
    const auto bits = static_cast<unsigned char>(byte_at(a, 0) ^ byte_at(b, 0));
    return bits == 0 || (toggled != 0 && bits == toggled);
}

// Both clocks stand or count down by no more than `elapsed` allows, whatever the heads.
bool clocks_continue(std::string_view before, std::string_view after,
                     std::chrono::steady_clock::duration elapsed) {
    const int allowed = allowed_tenths(elapsed);
    if (!counts_down(shot_tenths(before), shot_tenths(after), allowed))
        return false;
    for (const bool minutes_first : {true, false}) {
        // One order must fit both frames; reading minutes first in one and seconds first in the
        // other would compare unrelated values.
        const bool sound = minutes_first
                               ? minutes_first_sound(before) && minutes_first_sound(after)
                               : seconds_first_sound(before) && seconds_first_sound(after);
        if (sound && counts_down(game_tenths(before, minutes_first),
                                 game_tenths(after, minutes_first), allowed))
            return true;
    }
    return false;
}

}  // namespace

bool clock_is_sound(std::string_view frame) {
    // Callers rely on this length test before they read bytes 0 to 5.
    if (frame.size() < 6)
        return false;
    return (minutes_first_sound(frame) || seconds_first_sound(frame)) &&
           byte_at(frame, 4) <= kMostTwoDigits && byte_at(frame, 5) <= kMostTwoDigits;
}

bool heads_agree(std::string_view before, std::string_view after, unsigned char toggled) {
    if (before.size() < 2 || after.size() < 2)
        return false;
    return before[1] == after[1] && status_same(before, after, toggled);
}

bool starts_like_next_frame(std::string_view frame, std::string_view next_bytes) {
    if (next_bytes.empty())
        return true;
    // The frame itself must hold at least two bytes once two or more follow it.
    return status_agrees(frame, next_bytes) && (next_bytes.size() < 2 || next_bytes[1] == frame[1]);
}

bool continues(std::string_view before, std::string_view after,
               std::chrono::steady_clock::duration elapsed, unsigned char toggled) {
    return clock_is_sound(before) && clock_is_sound(after) && heads_agree(before, after, toggled) &&
           clocks_continue(before, after, elapsed);
}

bool jumps_from(std::string_view before, std::string_view after,
                std::chrono::steady_clock::duration elapsed, unsigned char toggled) {
    if (!clock_is_sound(before) || !clock_is_sound(after))
        return false;
    const bool status_kept = status_same(before, after, toggled);
    const bool interval_kept = before[1] == after[1];
    if (status_kept && interval_kept)
        return true;
    // One head byte changed: the clock must go on.
    return status_kept != interval_kept && clocks_continue(before, after, elapsed);
}

bool clock_moved(std::string_view before, std::string_view after) {
    // The head is left out, so a toggling status flag alone is no movement. Frames need at least
    // two bytes, or substr throws.
    return before.substr(2, 4) != after.substr(2, 4);
}

bool holds_shorter_frames(std::string_view frame) {
    // Six bytes are the least that hold the clock, and at least two frames must fit: 24 bytes are
    // tried as lengths 6, 8 and 12.
    for (std::size_t length = 6; 2 * length <= frame.size(); ++length) {
        if (frame.size() % length != 0)
            continue;
        bool chained = true;
        for (std::size_t at = length; chained && at < frame.size(); at += length) {
            const std::string_view before = frame.substr(at - length, length);
            const std::string_view after = frame.substr(at, length);
            // Any flag toggled between them counts as toggled: this errs towards doubt.
            const auto bits = static_cast<unsigned char>(before[0] ^ after[0]);
            // The elapsed time of zero is raised to kSlowestPeriod, which allows 4 tenths per
            // step. If more than one status bit differs, 0 is passed and the chain breaks.
            chained = continues(before, after, {}, std::popcount(bits) == 1 ? bits : 0);
        }
        if (chained)
            return true;
    }
    return false;
}
