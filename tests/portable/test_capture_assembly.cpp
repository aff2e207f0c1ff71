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

// A 7-byte console frame of a running game: the clocks a tenth lower with each index.
std::string frame(int index) {
    const int game = 5999 - index, shot = 239 - index;
    return {0x21,
            0x00,
            static_cast<char>(game / 600),
            static_cast<char>(game / 10 % 60),
            static_cast<char>(shot % 10 * 10 + game % 10),
            static_cast<char>(shot / 10),
            static_cast<char>(0x3A + index)};
}

// Frames 0 to 9 read whole, 40 ms apart from 0: the console is found and locked by 400 ms.
std::vector<CaptureChunk> steady_console() {
    std::vector<CaptureChunk> chunks;
    for (int i = 0; i < 10; ++i)
        chunks.push_back({std::chrono::milliseconds(40 * i), frame(i)});
    return chunks;
}

// "445.000 on air 21 00 …", "440.000 incomplete 21 00 09 3A": the outcomes from `from` on,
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
    std::string backlog;
    for (int i = 10; i < 20; ++i)
        backlog += frame(i);
    const Case cases[] = {
        {"two frames read at once both go on air with the read",
         {{440ms, f10 + f11}, {480ms, f12}},
         {"440.000 on air " + hex_text(f10), "440.000 on air " + hex_text(f11),
          "480.000 on air " + hex_text(f12)}},
        {"a frame cut in two goes on air with its rest, however late",
         {{400ms, f10.substr(0, 4)}, {470ms, f10.substr(4)}},
         {"470.000 on air " + hex_text(f10)}},
        {"ten frames at once: the reader fell behind, the newest goes on air",
         {{800ms, backlog}},
         {"800.000 superseded " + hex_text(frame(10)), "800.000 superseded " + hex_text(frame(11)),
          "800.000 superseded " + hex_text(frame(12)), "800.000 superseded " + hex_text(frame(13)),
          "800.000 superseded " + hex_text(frame(14)), "800.000 superseded " + hex_text(frame(15)),
          "800.000 superseded " + hex_text(frame(16)), "800.000 superseded " + hex_text(frame(17)),
          "800.000 superseded " + hex_text(frame(18)), "800.000 on air " + hex_text(frame(19))}},
        {"a recording that ends on a piece holds it back at its end",
         {{400ms, f10.substr(0, 4)}},
         {"400.000 incomplete " + hex_text(f10.substr(0, 4))}},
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
    const std::vector<std::string> expected = {"360.000 on air " + hex_text(frame(9)),
                                               "360.000 on air " + hex_text(frame(10))};
    CHECK(outcomes_from(assemble_capture(chunks), 360ms) == expected);
}
