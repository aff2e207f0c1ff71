#pragma once

// Feeding the frame assembler a line case by case: the reads with their moments, and what the
// console sent, so that a case can say what went on air and check that nothing went on air that
// the console did not send.
#include <string>
#include <vector>

#include "timer/frame_assembler.h"

namespace assembler_run {

// One read from the line: bytes and the moment they arrived, in milliseconds.
struct Arrival {
    std::string bytes;
    double at_ms;
};

struct Run {
    std::vector<std::string> sent;  // every frame the console sent, in order
    std::vector<Arrival> arrivals;
    FrameAssembler::Events events;
    std::vector<double> on_air_ms;  // when each frame went on air
};

// Feeds the reads in time order, as the serial reader does. Returns the assembler as it was left.
FrameAssembler feed(Run& run);

std::vector<std::string> on_air(const Run& run);
bool went_on_air(const Run& run, const std::string& frame);

// Every clock on air (the first six bytes: all that is decoded) is that of a frame the console
// sent, in the order sent. Returns what went wrong, or an empty text.
std::string sent_in_order(const Run& run);

}  // namespace assembler_run
