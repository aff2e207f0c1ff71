#pragma once

#include <QByteArray>
#include <chrono>
#include <functional>

class PseudoTerminal;

// Korvane puts a console's frame on air only once it has found its frames by what they say: four
// frames of one length, each continuing the one before (a clock that stands or counts down). A
// clock that jumps (set, reset, counting up) goes on air once the next frame confirms it. These play a console on a pseudo-terminal as a
// real one sends, one frame per period, letting the event loop run between frames. The first
// frame goes one period after the call, so that calls one after another keep the pace.
namespace console_player {

using namespace std::chrono_literals;

// The frame to send as the n-th (counted from 0).
using FrameAt = std::function<QByteArray(int)>;

// Sends frames until `done` holds (checked after each one) or `limit` has passed; false if it
// never held or a write failed.
bool play_until(PseudoTerminal& console, const FrameAt& frame_at, const std::function<bool()>& done,
                std::chrono::milliseconds period = 40ms, std::chrono::milliseconds limit = 10s);

// The same frame again and again.
bool play_until(PseudoTerminal& console, const QByteArray& frame, const std::function<bool()>& done,
                std::chrono::milliseconds period = 40ms, std::chrono::milliseconds limit = 10s);

// Sends `count` frames and returns; false if a write failed.
bool play(PseudoTerminal& console, const FrameAt& frame_at, int count,
          std::chrono::milliseconds period = 40ms);

// A frame of the console (with the network port) whose game clock shows `minutes` whole minutes
// and whose shot clock is off.
QByteArray frame_at_minutes(int minutes);

// The n-th frame (counted from 0) of a console (with the network port) whose game clock runs down
// from 10:00.0 and whose shot clock runs down from 24.0, a tenth of a second a frame: frames that
// differ from each other and continue each other, as a running game's do.
QByteArray running_frame(int n);

// The game clock it shows, as broadcast ("09:59", "45.3").
QByteArray running_frame_quarter_time(int n);

// Enough of one frame for Korvane to learn the console and put it on air, then stops.
bool warm_up(PseudoTerminal& console, const QByteArray& frame,
             std::chrono::milliseconds period = 40ms);

}  // namespace console_player
