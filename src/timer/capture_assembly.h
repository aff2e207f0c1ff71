#pragma once

#include <chrono>
#include <span>
#include <vector>

#include "timer/capture_format.h"
#include "timer/frame_assembler.h"

// What the assembler decided, and when, in the recording's time.
struct TimedAssemblyEvent {
    std::chrono::microseconds at{0};
    AssemblyEvent event;
};

// Plays recorded chunks through a FrameAssembler as the serial reader would have met them: each
// chunk added at its time, the assembler woken at every deadline that falls before the next
// chunk, and once the recording ends, at every deadline left, then flushed. A deadline that
// coincides with a chunk loses to it, as a port with data ready wins over the sleep's end.
std::vector<TimedAssemblyEvent> assemble_capture(std::span<const CaptureChunk> chunks);
