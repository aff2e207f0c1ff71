#include "support/assembler_run.h"

#include "timer/hex_text.h"

#include <algorithm>
#include <chrono>

namespace assembler_run {
namespace {

using Clock = FrameAssembler::Clock;

Clock::time_point at_ms(double ms) {
    return Clock::time_point{} + std::chrono::microseconds(static_cast<long long>(ms * 1000));
}

std::string clock_of(const std::string& frame) {
    return frame.substr(0, 6);
}

}  // namespace

FrameAssembler feed(Run& run) {
    FrameAssembler assembler;
    auto take = [&run](FrameAssembler::Events events, double ms) {
        for (AssemblyEvent& e : events) {
            if (e.kind == AssemblyEvent::Kind::frame)
                run.on_air_ms.push_back(ms);
            run.events.push_back(std::move(e));
        }
    };
    std::stable_sort(run.arrivals.begin(), run.arrivals.end(),
                     [](const Arrival& a, const Arrival& b) { return a.at_ms < b.at_ms; });
    for (const Arrival& a : run.arrivals)
        take(assembler.add(a.bytes, at_ms(a.at_ms)), a.at_ms);
    return assembler;
}

std::vector<std::string> on_air(const Run& run) {
    std::vector<std::string> frames;
    for (const AssemblyEvent& e : run.events) {
        if (e.kind == AssemblyEvent::Kind::frame)
            frames.push_back(e.bytes);
    }
    return frames;
}

bool went_on_air(const Run& run, const std::string& frame) {
    const auto frames = on_air(run);
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

std::string sent_in_order(const Run& run) {
    std::size_t next = 0;
    for (const std::string& f : on_air(run)) {
        const auto it =
            std::find_if(run.sent.begin() + static_cast<long>(next), run.sent.end(),
                         [&](const std::string& s) { return clock_of(s) == clock_of(f); });
        if (it == run.sent.end())
            return "on air but never sent (or out of order): " + hex_text(f);
        next = static_cast<std::size_t>(it - run.sent.begin()) + 1;
    }
    return {};
}

}  // namespace assembler_run
