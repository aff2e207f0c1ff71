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
// chunk added at its time, then the assembler flushed once the recording ends.
std::vector<TimedAssemblyEvent> assemble_capture(std::span<const CaptureChunk> chunks);
