#include "timer/capture_assembly.h"

#include <algorithm>
#include <utility>

namespace {

using Clock = FrameAssembler::Clock;

Clock::time_point clock_at(std::chrono::microseconds at) {
    return Clock::time_point{} + at;
}

void take(std::vector<TimedAssemblyEvent>& out, FrameAssembler::Events events,
          std::chrono::microseconds at) {
    for (AssemblyEvent& event : events)
        out.push_back({at, std::move(event)});
}

}  // namespace

std::vector<TimedAssemblyEvent> assemble_capture(std::span<const CaptureChunk> chunks) {
    FrameAssembler assembler;
    std::vector<TimedAssemblyEvent> out;
    std::chrono::microseconds last_at{0};
    for (const CaptureChunk& chunk : chunks) {
        // The reader's clock never goes back; a line moved by hand is read as at the one before.
        last_at = std::max(chunk.at, last_at);
        take(out, assembler.add(chunk.bytes, clock_at(last_at)), last_at);
    }
    take(out, assembler.flush(), last_at);
    return out;
}
