#pragma once

#include <chrono>
#include <string_view>

// What the clock bytes of a frame say about where it begins. A window of the line shifted across
// a frame mixes the console's fields: it fails the clock's ranges often, and it fails to continue
// the frame before it almost always once the clock runs. The layout is byte 0 status, byte 1
// interval, bytes 2 and 3 minutes and seconds (in either order: the device type is the
// operator's, and a wrong one must not hide the console), byte 4 the two tenths as decimal digits
// (shot clock, game clock), byte 5 the shot clock's seconds.

// Every field within its range: the frame could be one the console sent.
bool clock_is_sound(std::string_view frame);

// The head of `after` is the head of `before`: the interval byte is the same and so is the status
// byte, but for the flag the console toggles with every frame (`toggled`, 0 when none is known).
bool heads_agree(std::string_view before, std::string_view after, unsigned char toggled = 0);

// The next bytes of the line, right after `frame`, can be the start of the frame that follows
// it: what a frame boundary must look like. Fewer than two bytes show less.
bool starts_like_next_frame(std::string_view frame, std::string_view next_bytes);

// `after` came `elapsed` after `before` and continues it: the same head, and both clocks stand
// or go down by no more than the time between them allows. A shot clock reset, a clock set by the
// operator, a new period or a changed head is a jump: it needs the next frame to confirm it.
bool continues(std::string_view before, std::string_view after,
               std::chrono::steady_clock::duration elapsed, unsigned char toggled = 0);

// `after` is a jump from `before` that the next frame may confirm: the clock jumped under the same
// head, or one head byte changed while the clock went on. A jump must keep the status byte
// exactly, but for the flag the console is known to toggle with every frame (`toggled`, 0 when
// none is): a window shifted across the frame must not pass for one.
bool jumps_from(std::string_view before, std::string_view after,
                std::chrono::steady_clock::duration elapsed, unsigned char toggled);

// The clock fields (bytes 2 to 5) differ: a chain of frames whose clock moved and stayed
// continuous has shown its phase by its content.
bool clock_moved(std::string_view before, std::string_view after);

// The frame is several shorter frames of one length back to back, each continuing the one before:
// a console that shortened its frame to a divisor of the old length keeps the old count in phase.
bool holds_shorter_frames(std::string_view frame);
