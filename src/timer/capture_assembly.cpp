#include "timer/capture_assembly.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using Clock = FrameAssembler::Clock;

Clock::time_point clock_at(std::chrono::microseconds at) {
    return Clock::time_point{} + at;
}

std::chrono::microseconds capture_at(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at - Clock::time_point{});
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
    // Wakes at each deadline before `until` (none: every deadline). A deadline its wake did not
    // move on is left for the next read, so the wakes between two reads are bounded.
    auto wake_until = [&](std::optional<Clock::time_point> until) {
        std::optional<Clock::time_point> woken;
        while (const std::optional<Clock::time_point> deadline = assembler.next_deadline()) {
            if ((until && *deadline >= *until) || (woken && *deadline <= *woken))
                return;
            woken = deadline;
            last_at = std::max(last_at, capture_at(*deadline));
            take(out, assembler.advance(*deadline), capture_at(*deadline));
        }
    };
    for (const CaptureChunk& chunk : chunks) {
        // The reader's clock never goes back; a line moved by hand is read as at the one before.
        const std::chrono::microseconds at = std::max(chunk.at, last_at);
        wake_until(clock_at(at));
        last_at = std::max(last_at, at);
        take(out, assembler.add(chunk.bytes, clock_at(at)), at);
    }
    wake_until(std::nullopt);
    take(out, assembler.flush(), last_at);
    return out;
}
