#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

#include "timer/frame_assembler.h"

namespace {

using Clock = FrameAssembler::Clock;
using Kind = AssemblyEvent::Kind;

// One read from the line: bytes and the moment they arrived, in milliseconds of the case.
struct Arrival {
    std::string bytes;
    int at_ms;
};
using Arrivals = std::vector<Arrival>;
using Texts = std::vector<std::string>;

// Each case starts this long after the learning frames, so they are long quiet.
constexpr int kCaseStartMs = 10'000;

Clock::time_point at_ms(int ms) {
    return Clock::time_point{} + std::chrono::milliseconds(ms);
}

void append(FrameAssembler::Events& to, FrameAssembler::Events from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Wakes up at every deadline the assembler names up to `until`, as the reader does.
void wait_until(FrameAssembler& assembler, Clock::time_point until,
                FrameAssembler::Events& events) {
    for (int guard = 0; guard < 10'000; ++guard) {
        const auto deadline = assembler.next_deadline();
        if (!deadline || *deadline > until)
            return;
        append(events, assembler.advance(*deadline));
    }
    FAIL("the assembler keeps naming deadlines");
}

// Feeds the arrivals (times counted from `start_ms`), then lets the line stay quiet for a second.
FrameAssembler::Events feed(FrameAssembler& assembler, const Arrivals& arrivals, int start_ms = 0) {
    FrameAssembler::Events events;
    int last_ms = start_ms;
    for (const Arrival& a : arrivals) {
        last_ms = start_ms + a.at_ms;
        wait_until(assembler, at_ms(last_ms), events);
        append(events, assembler.add(a.bytes, at_ms(last_ms)));
    }
    wait_until(assembler, at_ms(last_ms + 1000), events);
    CHECK_FALSE(assembler.next_deadline().has_value());
    return events;
}

Texts of_kind(const FrameAssembler::Events& events, Kind kind) {
    Texts texts;
    for (const AssemblyEvent& e : events) {
        if (e.kind == kind)
            texts.push_back(e.bytes);
    }
    return texts;
}

std::string joined(const Texts& texts) {
    std::string all;
    for (const std::string& t : texts)
        all += t;
    return all;
}

// Eight whole frames of this length, 100 ms apart: after them the length is known.
Arrivals learning_frames(std::size_t length, char first = 'a') {
    Arrivals arrivals;
    for (int i = 0; i < FrameAssembler::kLearnChunks; ++i)
        arrivals.push_back({std::string(length, static_cast<char>(first + i)), i * 100});
    return arrivals;
}

// Frames of one letter each, `every_ms` apart, each sent whole.
Arrivals frames_every(int count, std::size_t length, int every_ms, char first = 'A') {
    Arrivals arrivals;
    for (int i = 0; i < count; ++i)
        arrivals.push_back({std::string(length, static_cast<char>(first + i)), i * every_ms});
    return arrivals;
}

FrameAssembler learned(std::size_t length) {
    FrameAssembler assembler;
    feed(assembler, learning_frames(length));
    REQUIRE(assembler.frame_length() == length);
    return assembler;
}

const std::string A9(9, 'A');
const std::string B9(9, 'B');
const std::string C9(9, 'C');

}  // namespace

TEST_CASE("frames are assembled at the wire's pace") {
    struct Case {
        const char* name;
        std::size_t learned;  // 0: the length is not known yet
        Arrivals arrivals;
        Texts chunks;
        Texts frames;
        Texts discarded;
        Texts superseded = {};
    };
    const std::vector<Case> cases{
        {"unknown length: a chunk ends by quiet and is decoded whole",
         0,
         {{"AAA", 0}, {"AAAAAA", 20}},
         {"AAA", "AAAAAA"},
         {"AAA", "AAAAAA"},
         {}},
        {"unknown length: two frames 2 ms apart are one chunk",
         0,
         {{A9, 0}, {B9, 2}},
         {A9 + B9},
         {A9 + B9},
         {}},
        {"3 + 6 split by a 20 ms pause is one frame",
         9,
         {{"AAA", 0}, {"AAAAAA", 20}},
         {"AAA", "AAAAAA"},
         {A9},
         {}},
        {"two frames 2 ms apart are two frames", 9, {{A9, 0}, {B9, 2}}, {A9, B9}, {A9, B9}, {}},
        {"1-byte dribbles 10 ms apart",
         9,
         {{"A", 0},
          {"A", 10},
          {"A", 20},
          {"A", 30},
          {"A", 40},
          {"A", 50},
          {"A", 60},
          {"A", 70},
          {"A", 80}},
         Texts(9, "A"),
         {A9},
         {}},
        {"a held piece not completed within 50 ms is discarded",
         9,
         {{"AAA", 0}, {B9, 200}},
         {"AAA", B9},
         {B9},
         {"AAA"}},
        {"completion after the hold time is too late",
         9,
         {{"AAA", 0}, {"AAAAAA", 60}, {C9, 300}},
         {"AAA", "AAAAAA", C9},
         {C9},
         {"AAA", "AAAAAA"}},
        {"a rest that comes too late is dropped too, the next frame in step",
         9,
         {{"AAA", 0}, {"AAAAAA", 80}, {"BBBB", 100}, {"BBBBB", 115}},
         {"AAA", "AAAAAA", "BBBB", "BBBBB"},
         {B9},
         {"AAA", "AAAAAA"}},
        {"a late rest with the next head behind it",
         9,
         {{"AAA", 0}, {"AAAAAA" + std::string("BB"), 80}, {"BBBBBBB", 100}},
         {"AAA", "AAAAAA", "BB", "BBBBBBB"},
         {B9},
         {"AAA", "AAAAAA"}},
        {"a late rest of the head behind a tail",
         9,
         {{"AAA", 0}, {"AAAAAA", 19}, {"BB", 20}, {"BBBBBBB" + C9, 90}},
         {"AAA", "AAAAAA", "BB", "BBBBBBB", C9},
         {A9, C9},
         {"BB", "BBBBBBB"}},
        {"line noise between frames is discarded",
         9,
         {{A9, 0}, {"\x7f", 30}, {B9, 100}},
         {A9, "\x7f", B9},
         {A9, B9},
         {"\x7f"}},
        {"a backlog after a stall decodes the newest frame",
         9,
         {{"AAA", 0}, {"AAAAAA" + B9 + C9, 40}},
         {"AAA", "AAAAAA" + B9 + C9},
         {C9},
         {},
         {A9 + B9}},
        {"the next frame's head right behind a late tail",
         9,
         {{"AAA", 0}, {"AAAAAA", 19}, {"BB", 20}, {"BBBBBBB", 35}},
         {"AAA", "AAAAAA", "BB", "BBBBBBB"},
         {A9, B9},
         {}},
        {"a tail and the next head in one read",
         9,
         {{"AAA", 0}, {std::string("AAAAAA") + "BB", 19}, {"BBBBBBB", 35}},
         {"AAA", "AAAAAA", "BB", "BBBBBBB"},
         {A9, B9},
         {}},
        {"heads behind tails, read for read",
         9,
         {{A9 + "BB", 0}, {std::string("BBBBBBB") + "CC", 19}, {"CCCCCCC", 35}},
         {A9, "BB", "BBBBBBB", "CC", "CCCCCCC"},
         {A9, B9, C9},
         {}},
        {"a tail and a head as long as the read before wait for the next frame",
         9,
         {{A9 + "BB", 0}, {std::string("BBBBBBB") + "CCCC", 19}, {"CCCCC", 35}},
         {A9, "BB", "BBBBBBB", "CCCC", "CCCCC"},
         {A9, C9},
         {},
         {B9}},
        {"a flood with no quiet gap is cut at every frame",
         9,
         {{"AAAA", 0}, {"AAAAABBB", 1}, {"BBBBBBCC", 2}, {"CCCCCCC", 3}},
         {A9, B9, C9},
         {A9, B9, C9},
         {}},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        FrameAssembler assembler = c.learned ? learned(c.learned) : FrameAssembler();
        const FrameAssembler::Events events = feed(assembler, c.arrivals, kCaseStartMs);
        std::string sent;
        for (const Arrival& a : c.arrivals)
            sent += a.bytes;
        // The log shows every byte read, once, in the order read.
        CHECK(joined(of_kind(events, Kind::chunk)) == sent);
        CHECK(of_kind(events, Kind::chunk) == c.chunks);
        CHECK(of_kind(events, Kind::frame) == c.frames);
        CHECK(of_kind(events, Kind::discard) == c.discarded);
        CHECK(of_kind(events, Kind::superseded) == c.superseded);
        if (c.learned)
            CHECK(assembler.frame_length() == c.learned);
    }
}

TEST_CASE("learning needs eight chunks of one length, each ended by quiet") {
    struct Case {
        const char* name;
        Arrivals arrivals;
        std::optional<std::size_t> length;
    };
    Arrivals seven = learning_frames(9);
    seven.pop_back();
    Arrivals broken = learning_frames(9);
    broken[4].bytes = "xxxxxxx";
    Arrivals too_short = learning_frames(5);
    Arrivals too_long = learning_frames(65);
    Arrivals longest = learning_frames(64);
    const std::vector<Case> cases{
        {"eight", learning_frames(9), 9},
        {"seven", seven, std::nullopt},
        {"a chunk of another length starts the count again", broken, std::nullopt},
        {"shorter than six bytes", too_short, std::nullopt},
        {"longer than 64 bytes", too_long, std::nullopt},
        {"64 bytes", longest, 64},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        FrameAssembler assembler;
        feed(assembler, c.arrivals);
        CHECK(assembler.frame_length() == c.length);
    }
}

// A console reconfigured mid-game: no frame is decoded out of bytes of two frames, and the new
// length is learned. The clock is in the leading bytes, so the first L bytes of a longer frame
// show the right time.
TEST_CASE("a console that changes its frame length mid-game") {
    struct Case {
        const char* name;
        std::size_t before;
        std::size_t after;
        int every_ms;
        int doubtful_frames;  // at most this many sent frames are not decoded
        // At most this many decodes are cut across the console's frames: a shorter frame sent
        // faster than the hold time completes every held piece until eight bursts of the new
        // length have told it (without that rule, every frame after the change was cut).
        int misaligned = 0;
    };
    const std::vector<Case> cases{
        {"longer, 10 frames a second", 7, 9, 100, 0},
        {"longer, 50 frames a second", 7, 9, 20, 1},
        {"shorter, 10 frames a second", 9, 7, 100, 3},
        {"shorter, 25 frames a second", 9, 7, 40, 2, 6},
        {"shorter, 50 frames a second", 9, 7, 20, 2, 6},
        {"shorter, 50 frames a second, 20 to 12 bytes", 20, 12, 20, 2, 6},
        {"longer, 12 to 20 bytes", 12, 20, 100, 0},
        {"longer, 12 to 20 bytes, 50 frames a second", 12, 20, 20, 1},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        FrameAssembler assembler = learned(c.before);
        const Arrivals frames = frames_every(20, c.after, c.every_ms);
        const FrameAssembler::Events events = feed(assembler, frames, kCaseStartMs);
        const Texts decoded = of_kind(events, Kind::frame);
        int misaligned = 0;
        int whole = 0;
        for (const std::string& frame : decoded) {
            INFO(frame);
            CHECK(frame.size() >= std::min(c.before, c.after));
            if (frame.find_first_not_of(frame.front()) == std::string::npos)
                ++whole;
            else
                ++misaligned;
        }
        CHECK(misaligned <= c.misaligned);
        CHECK(whole >= 20 - c.misaligned - c.doubtful_frames);
        CHECK(assembler.frame_length() == c.after);
        std::string sent;
        for (const Arrival& a : frames)
            sent += a.bytes;
        CHECK(joined(of_kind(events, Kind::chunk)) == sent);
    }
}

// A loaded machine gave the reader no core for longer than the hold time: the rest waited in the
// port and still completes the piece.
TEST_CASE("a reader held up past the hold time still joins what was waiting") {
    FrameAssembler assembler = learned(9);
    CHECK(assembler.add("AAA", at_ms(kCaseStartMs)).empty());
    CHECK(assembler.advance(at_ms(kCaseStartMs + 5)) ==
          FrameAssembler::Events{{Kind::chunk, "AAA"}});
    CHECK(assembler.add("AAAAAA", at_ms(kCaseStartMs + 200)) ==
          FrameAssembler::Events{{Kind::chunk, "AAAAAA"}, {Kind::frame, A9}});
    CHECK(assembler.frame_length() == 9);
}

TEST_CASE("reading ends with bytes gathered") {
    SUBCASE("length unknown: the bytes are a chunk, decoded") {
        FrameAssembler assembler;
        CHECK(assembler.add("AAAA", at_ms(0)).empty());
        CHECK(assembler.flush() ==
              FrameAssembler::Events{{Kind::chunk, "AAAA"}, {Kind::frame, "AAAA"}});
    }
    SUBCASE("length known: a held piece and the bytes after it are discarded") {
        FrameAssembler assembler = learned(9);
        CHECK(assembler.add("AAA", at_ms(kCaseStartMs)).empty());
        CHECK(assembler.advance(at_ms(kCaseStartMs + 10)) ==
              FrameAssembler::Events{{Kind::chunk, "AAA"}});
        CHECK(assembler.add("AA", at_ms(kCaseStartMs + 20)).empty());
        CHECK(assembler.flush() ==
              FrameAssembler::Events{{Kind::chunk, "AA"}, {Kind::discard, "AAAAA"}});
        CHECK(assembler.frame_length() == 9);
    }
}
