// A recording played through the frame assembly as the serial reader meets a line: when each
// frame went on air or was held back, in the recording's time.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "timer/capture_assembly.h"
#include "timer/capture_format.h"
#include "timer/hex_text.h"

namespace {

using namespace std::chrono_literals;

// A 7-byte console frame whose clock differs per index.
std::string frame(int index) {
    return {
        0x21, 0x00, 0x01, static_cast<char>(index), 0x00, 0x18, static_cast<char>(0x3A + index)};
}

// Frames 0 to 9 read whole, 40 ms apart from 0: the console is learned and in step by 400 ms.
std::vector<CaptureChunk> steady_console() {
    std::vector<CaptureChunk> chunks;
    for (int i = 0; i < 10; ++i)
        chunks.push_back({std::chrono::milliseconds(40 * i), frame(i)});
    return chunks;
}

// "445.000 on air 21 00 …", "440.000 incomplete 21 00 01 0A": the outcomes from `from` on,
// chunks left out; times must never go back.
std::vector<std::string> outcomes_from(const std::vector<TimedAssemblyEvent>& events,
                                       std::chrono::microseconds from) {
    std::vector<std::string> out;
    std::chrono::microseconds last{0};
    for (const TimedAssemblyEvent& e : events) {
        CHECK(e.at >= last);
        last = e.at;
        if (e.at < from || e.event.kind == AssemblyEvent::Kind::chunk)
            continue;
        const std::string what = e.event.kind == AssemblyEvent::Kind::frame
                                     ? std::string("on air")
                                     : std::string(hold_reason_name(e.event.reason));
        out.push_back(capture_time_text(e.at) + " " + what + " " + hex_text(e.event.bytes));
    }
    return out;
}

}  // namespace

TEST_CASE("each outcome carries the moment the reader would have decided it") {
    const std::string f10 = frame(10), f11 = frame(11), f12 = frame(12);
    struct Case {
        const char* name;
        std::vector<CaptureChunk> after;  // from 400 ms on, after the steady console
        std::vector<std::string> expected;
    };
    // In step at a 40 ms pace, a gap of 20 ms or more lies between frames and a piece waits
    // 30 ms for its rest.
    const Case cases[] = {
        {"a frame after a backlog goes on air when the quiet behind it has shown its end",
         {{440ms, f10 + f11}, {480ms, f12}},
         {"440.000 superseded " + hex_text(f10), "440.000 on air " + hex_text(f11),
          "485.000 on air " + hex_text(f12)}},
        {"two frames read at once with no stall before them are one longer frame",
         {{400ms, f10 + f11}, {440ms, f12}},
         {"400.000 superseded " + hex_text(f10), "400.000 out_of_step " + hex_text(f11),
          "445.000 on air " + hex_text(f12)}},
        {"a rest read right at its piece's deadline is joined, as a port with data ready wins",
         {{400ms, f10.substr(0, 4)}, {430ms, f10.substr(4)}},
         {"477.000 on air " + hex_text(f10)}},
        {"a rest read after its piece's deadline finds the piece given up",
         {{400ms, f10.substr(0, 4)}, {430001us, f10.substr(4)}},
         {"430.000 incomplete " + hex_text(f10.substr(0, 4)),
          "450.001 out_of_step " + hex_text(f10.substr(4))}},
        {"a recording that ends on a piece holds it back when its wait runs out",
         {{400ms, f10.substr(0, 4)}},
         {"430.000 incomplete " + hex_text(f10.substr(0, 4))}},
    };
    for (const Case& c : cases) {
        CAPTURE(c.name);
        std::vector<CaptureChunk> chunks = steady_console();
        chunks.insert(chunks.end(), c.after.begin(), c.after.end());
        CHECK(outcomes_from(assemble_capture(chunks), 400ms) == c.expected);
    }
}

TEST_CASE("a line moved by hand out of order is read at the time of the one before it") {
    std::vector<CaptureChunk> chunks = steady_console();
    chunks.push_back({300ms, frame(10)});
    // With no gap after the frame before it, the frame waits for the quiet behind it.
    const std::vector<std::string> expected = {"360.000 on air " + hex_text(frame(9)),
                                               "365.000 on air " + hex_text(frame(10))};
    CHECK(outcomes_from(assemble_capture(chunks), 360ms) == expected);
}
