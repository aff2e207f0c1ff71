// Frame assembly, case by case: consoles, adapters and the faults of a real line, each with what
// must (and must not) go on air. tests/torture runs the same rules against many seeded consoles.
#include <doctest/doctest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/assembler_run.h"
#include "timer/check_byte.h"

using namespace assembler_run;

namespace {

using Kind = AssemblyEvent::Kind;

// Each byte is on the wire for about half a millisecond at 19200 baud.
constexpr double kByteMs = 0.521;

struct Console {
    std::size_t length = 8;
    char status = 0x21;
    char interval = 0;
    bool toggles_status = false;  // a flag in the status byte flips with every frame
    std::optional<CheckRule> check;
    // The tail after the clock: by default it changes with every frame.
    std::function<std::string(int index, std::size_t bytes)> tail;
};

// Frame `index` of a console whose clocks run down from 9:59.9 and 24.0, one tenth a frame.
std::string frame(int index, const Console& c = {}) {
    const int game = 5999 - index;
    const int shot = 240 - index % 240;
    const char status =
        c.toggles_status && index % 2 ? static_cast<char>(c.status ^ 0x40) : c.status;
    std::string bytes{status,
                      c.interval,
                      static_cast<char>(game / 600),
                      static_cast<char>(game / 10 % 60),
                      static_cast<char>(shot % 10 * 10 + game % 10),
                      static_cast<char>(shot / 10)};
    const std::size_t tail = c.length - bytes.size() - (c.check ? 1 : 0);
    if (c.tail) {
        bytes += c.tail(index, tail);
    } else {
        for (std::size_t i = 0; i < tail; ++i)
            bytes.push_back(static_cast<char>(0x80 + (index * 7 + static_cast<int>(i)) % 64));
    }
    if (c.check) {
        unsigned char sum = 0, folded = 0;
        for (unsigned char b : bytes) {
            sum = static_cast<unsigned char>(sum + b);
            folded ^= b;
        }
        bytes.push_back(static_cast<char>(*c.check == CheckRule::sum            ? sum
                                          : *c.check == CheckRule::xor_of_bytes ? folded
                                                                                : -sum));
    }
    return bytes;
}

// How the adapter hands the bytes of the line over: given the wire (each byte with the moment it
// was on the line), the reads it makes.
using Adapter = std::function<std::vector<Arrival>(const std::vector<std::pair<char, double>>&)>;

// Each frame read whole, a moment after its last byte.
std::vector<Arrival> whole_frames(const std::vector<std::pair<char, double>>& wire) {
    std::vector<Arrival> reads;
    for (std::size_t i = 0; i < wire.size(); ++i) {
        const bool joins = !reads.empty() && wire[i].second - wire[i - 1].second < 2 * kByteMs;
        if (!joins)
            reads.push_back({{}, 0});
        reads.back().bytes.push_back(wire[i].first);
        reads.back().at_ms = wire[i].second + 0.3;
    }
    return reads;
}

// An FTDI-class chip: what it holds is handed over when its latency timer expires.
Adapter ftdi(double latency_ms) {
    return [latency_ms](const std::vector<std::pair<char, double>>& wire) {
        std::vector<Arrival> reads;
        std::size_t next = 0;
        for (double t = latency_ms; next < wire.size(); t += latency_ms) {
            Arrival read{{}, t};
            while (next < wire.size() && wire[next].second <= t)
                read.bytes.push_back(wire[next++].first);
            if (!read.bytes.empty())
                reads.push_back(std::move(read));
        }
        return reads;
    };
}

// A driver that cuts every frame after the same byte and hands the rest over later.
Adapter fixed_cut(std::size_t frame_length, std::size_t cut, double gap_ms) {
    return [=](const std::vector<std::pair<char, double>>& wire) {
        std::vector<Arrival> reads;
        for (std::size_t i = 0; i < wire.size(); i += frame_length) {
            const std::size_t end = std::min(wire.size(), i + frame_length);
            reads.push_back({{}, wire[std::min(i + cut, end) - 1].second + 0.3});
            for (std::size_t j = i; j < std::min(i + cut, end); ++j)
                reads.back().bytes.push_back(wire[j].first);
            reads.push_back({{}, std::max(reads.back().at_ms + gap_ms, wire[end - 1].second)});
            for (std::size_t j = i + cut; j < end; ++j)
                reads.back().bytes.push_back(wire[j].first);
        }
        reads.erase(std::remove_if(reads.begin(), reads.end(),
                                   [](const Arrival& a) { return a.bytes.empty(); }),
                    reads.end());
        return reads;
    };
}

// A device server that sends a packet whenever it holds `packet` bytes.
Adapter packets_of(std::size_t packet) {
    return [packet](const std::vector<std::pair<char, double>>& wire) {
        std::vector<Arrival> reads;
        for (std::size_t i = 0; i < wire.size(); i += packet) {
            const std::size_t end = std::min(wire.size(), i + packet);
            reads.push_back({{}, wire[end - 1].second + 1});
            for (std::size_t j = i; j < end; ++j)
                reads.back().bytes.push_back(wire[j].first);
        }
        return reads;
    };
}

// The console sends frames first..first+count-1, one every period_ms from from_ms.
void play(Run& run, int first, int count, double from_ms, double period_ms, const Console& c = {},
          const Adapter& adapter = whole_frames) {
    std::vector<std::pair<char, double>> wire;
    for (int i = 0; i < count; ++i) {
        const std::string f = frame(first + i, c);
        run.sent.push_back(f);
        for (std::size_t j = 0; j < f.size(); ++j)
            wire.emplace_back(f[j], from_ms + i * period_ms + static_cast<double>(j + 1) * kByteMs);
    }
    for (Arrival& a : adapter(wire))
        run.arrivals.push_back(std::move(a));
}

// The share of the frames sent after the first one on air that went on air.
double share_on_air(const Run& run) {
    const auto frames = on_air(run);
    if (frames.empty())
        return 0;
    const auto first = std::find(run.sent.begin(), run.sent.end(), frames.front());
    return static_cast<double>(frames.size()) / static_cast<double>(run.sent.end() - first);
}

std::size_t held_back(const Run& run, HoldReason reason) {
    return static_cast<std::size_t>(
        std::count_if(run.events.begin(), run.events.end(),
                      [&](auto& e) { return e.kind == Kind::held_back && e.reason == reason; }));
}

}  // namespace

TEST_CASE("a clean console goes on air with the last byte of every frame, on any adapter") {
    struct Case {
        const char* name;
        double period_ms;
        Console console;
        Adapter adapter;
    };
    Console toggling;
    toggling.toggles_status = true;
    toggling.length = 12;
    Console twelve;
    twelve.length = 12;
    const Case cases[] = {
        {"read whole, 10 Hz", 100, {}, whole_frames},
        {"read whole, 50 Hz", 20, {}, whole_frames},
        {"FTDI at its default 16 ms, 50 Hz", 20, twelve, ftdi(16)},
        {"FTDI at its default 16 ms, 25 Hz", 40, {}, ftdi(16)},
        {"FTDI at 40 ms, 10 Hz", 100, twelve, ftdi(40)},
        {"cut after byte 5, the rest 8 ms later", 40, twelve, fixed_cut(12, 5, 8)},
        {"a device server sending 4-byte packets", 40, twelve, packets_of(4)},
        {"a status flag toggling with every frame, FTDI at 16 ms", 20, toggling, ftdi(16)},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.name));
        Run run;
        play(run, 0, 200, 0, c.period_ms, c.console, c.adapter);
        feed(run);
        CHECK(sent_in_order(run) == "");
        REQUIRE_FALSE(run.on_air_ms.empty());
        CHECK(run.on_air_ms.front() <= 1000);
        CHECK(share_on_air(run) >= 0.99);
        CHECK(on_air(run).back() == run.sent.back());
        for (const AssemblyEvent& e : run.events)
            CHECK((e.kind != Kind::frame || e.at_last_byte));
    }
}

TEST_CASE("nothing goes on air before four frames continue each other") {
    Run run;
    play(run, 0, 3, 0, 40);
    FrameAssembler assembler = feed(run);
    CHECK(on_air(run).empty());
    const FrameAssembler::Events rest = assembler.flush();
    REQUIRE(rest.size() == 1);
    CHECK(rest[0].reason == HoldReason::learning);
    CHECK(rest[0].bytes == frame(0) + frame(1) + frame(2));
    Run more;
    play(more, 0, 4, 0, 40);
    feed(more);
    CHECK(on_air(more) == std::vector<std::string>{frame(3)});
}

TEST_CASE("faults of the line never put a wrong clock on air, and the clock comes back") {
    // A console at 25 Hz, locked, then a fault, then clean frames. Each fault adds its reads and
    // the frames it sends (the line may spoil them) and says where clean input resumes.
    struct Fault {
        std::string name;
        std::function<double(Run&)> strike;  // returns when clean input resumes, ms
    };
    const double p = 40;
    auto spoilt = [p](int index, std::function<void(std::string&)> spoil) {
        return [=](Run& run) {
            std::string f = frame(index);
            run.sent.push_back(f);
            spoil(f);
            run.arrivals.push_back({f, index * p + 5});
            return (index + 1) * p;
        };
    };
    std::vector<Fault> faults = {
        {"a noise byte between frames",
         [p](Run& run) {
             run.arrivals.push_back({"\x21", 10 * p - 15});
             return 10 * p;
         }},
        {"the console stops after 3 bytes and comes back 2 s later",
         [p](Run& run) {
             run.arrivals.push_back({frame(10).substr(0, 3), 10 * p + 2});
             return 11 * p + 2000;
         }},
        {"a frame's last bytes come late, with the next frame's head",
         [p](Run& run) {
             const std::string late = frame(10), next = frame(11);
             run.sent.push_back(late);
             run.sent.push_back(next);
             run.arrivals.push_back({late.substr(0, 6), 10 * p + 4});
             run.arrivals.push_back({late.substr(6) + next.substr(0, 3), 11 * p + 2});
             run.arrivals.push_back({next.substr(3), 11 * p + 5});
             return 12 * p;
         }},
        {"a stall: five frames read at once",
         [p](Run& run) {
             std::string backlog;
             for (int i = 10; i < 15; ++i) {
                 run.sent.push_back(frame(i));
                 backlog += frame(i);
             }
             run.arrivals.push_back({backlog, 14 * p + 5});
             return 15 * p;
         }},
        {"noise, then a lost byte two frames later",
         [p](Run& run) {
             run.arrivals.push_back({"\x17", 10 * p - 15});
             for (int i = 10; i < 12; ++i) {
                 run.sent.push_back(frame(i));
                 run.arrivals.push_back({frame(i), i * p + 5});
             }
             std::string f = frame(12);
             run.sent.push_back(f);
             f.erase(2, 1);
             run.arrivals.push_back({f, 12 * p + 5});
             return 13 * p;
         }},
        {"a bit flipped in the seconds byte", spoilt(10, [](std::string& f) { f[3] ^= 0x10; })},
    };
    for (std::size_t at = 0; at < 8; ++at) {
        faults.push_back({"a noise byte inside a frame, before byte " + std::to_string(at),
                          spoilt(10, [at](std::string& f) { f.insert(at, 1, '\x05'); })});
        faults.push_back({"byte " + std::to_string(at) + " doubled",
                          spoilt(10, [at](std::string& f) { f.insert(at, 1, f[at]); })});
        faults.push_back({"byte " + std::to_string(at) + " lost",
                          spoilt(10, [at](std::string& f) { f.erase(at, 1); })});
    }
    for (const Fault& fault : faults) {
        CAPTURE(fault.name);
        Run run;
        play(run, 0, 10, 0, p);
        const double clean_from = fault.strike(run);
        const int next = static_cast<int>(clean_from / p) + 1;
        play(run, next, 40, next * p, p);
        feed(run);
        CHECK(sent_in_order(run) == "");
        const auto back = std::find_if(run.on_air_ms.begin(), run.on_air_ms.end(),
                                       [&](double ms) { return ms >= clean_from; });
        REQUIRE(back != run.on_air_ms.end());
        CHECK(*back - clean_from <= 1000);
        CHECK(on_air(run).back() == run.sent.back());
    }
}

TEST_CASE("frames read together are each on air, unless the reader fell behind") {
    Run two;
    play(two, 0, 10, 0, 40);
    two.sent.push_back(frame(10));
    two.sent.push_back(frame(11));
    two.arrivals.push_back({frame(10) + frame(11), 445});
    play(two, 12, 5, 480, 40);
    feed(two);
    CHECK(sent_in_order(two) == "");
    CHECK(went_on_air(two, frame(10)));
    CHECK(went_on_air(two, frame(11)));

    // Ten at once: the reader fell behind. Each is judged, the newest goes on air.
    Run ten;
    play(ten, 0, 10, 0, 40);
    std::string backlog;
    for (int i = 10; i < 20; ++i) {
        ten.sent.push_back(frame(i));
        backlog += frame(i);
    }
    ten.arrivals.push_back({backlog, 800});
    play(ten, 20, 5, 820, 40);
    feed(ten);
    CHECK(sent_in_order(ten) == "");
    CHECK(went_on_air(ten, frame(19)));
    for (int i = 10; i < 19; ++i)
        CHECK_FALSE(went_on_air(ten, frame(i)));
    CHECK(held_back(ten, HoldReason::superseded) == 9);
}

TEST_CASE("a clock that jumps goes on air once the next frame confirms it") {
    struct Case {
        const char* name;
        std::function<void(std::string&)> change;  // what the console changed from frame 10 on
    };
    const Case cases[] = {
        {"the shot clock reset to 24", {}},
        {"a new period: the game clock set to 10:00",
         [](std::string& f) {
             f[2] = 10;
             f[3] = 0;
         }},
        {"the status byte changed", [](std::string& f) { f[0] = 0x10; }},
        {"the interval byte changed", [](std::string& f) { f[1] = 1; }},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.name));
        Run run;
        play(run, 0, 10, 0, 40);
        for (int i = 10; i < 20; ++i) {
            std::string f = frame(i);
            if (std::string(c.name).find("reset") != std::string::npos) {
                const int shot = 240 - (i - 10);
                f[5] = static_cast<char>(shot / 10);
                f[4] = static_cast<char>(shot % 10 * 10 + f[4] % 10);
            } else {
                c.change(f);
            }
            run.sent.push_back(f);
            run.arrivals.push_back({f, i * 40.0});
        }
        feed(run);
        CHECK(sent_in_order(run) == "");
        CHECK_FALSE(went_on_air(run, run.sent[10]));
        CHECK(went_on_air(run, run.sent[11]));
        CHECK(held_back(run, HoldReason::unconfirmed) == 1);
    }

    // One frame whose clock jumps, then the old clock again: the jump never goes on air.
    Run glitch;
    play(glitch, 0, 10, 0, 40);
    std::string odd = frame(10);
    odd[3] = 0x05;
    glitch.arrivals.push_back({odd, 400});
    play(glitch, 11, 10, 440, 40);
    feed(glitch);
    CHECK(sent_in_order(glitch) == "");
    CHECK_FALSE(went_on_air(glitch, odd));
    CHECK(went_on_air(glitch, frame(11)));
}

TEST_CASE("a console that changes its frame length is found again") {
    struct Case {
        std::size_t from, to;
        double period_ms;
    };
    const Case cases[] = {{9, 7, 20},  {9, 7, 40},  {7, 12, 40}, {7, 14, 40},
                          {8, 16, 20}, {16, 8, 40}, {12, 6, 40}};
    for (const Case& c : cases) {
        CAPTURE(c.from);
        CAPTURE(c.to);
        CAPTURE(c.period_ms);
        Run run;
        Console before, after;
        before.length = c.from;
        after.length = c.to;
        play(run, 0, 15, 0, c.period_ms, before);
        play(run, 15, 60, 15 * c.period_ms, c.period_ms, after);
        feed(run);
        CHECK(sent_in_order(run) == "");
        CHECK(on_air(run).back() == run.sent.back());
        const auto changed = std::find_if(run.on_air_ms.begin(), run.on_air_ms.end(),
                                          [&](double ms) { return ms >= 15 * c.period_ms; });
        REQUIRE(changed != run.on_air_ms.end());
        CHECK(*changed - 15 * c.period_ms <= 1000);
    }
}

TEST_CASE("a check byte is learned from the frames and catches a flipped bit") {
    for (const CheckRule rule : kCheckRules) {
        CAPTURE(std::string(check_rule_name(rule)));
        Console c;
        c.length = 9;
        c.check = rule;
        Run run;
        play(run, 0, 20, 0, 40, c);
        // The lowest bit of the tenths byte flipped: the clock still reads as one that continues.
        std::string flipped = frame(20, c);
        run.sent.push_back(flipped);
        flipped[4] ^= 0x01;
        run.arrivals.push_back({flipped, 800});
        play(run, 21, 10, 840, 40, c);
        const FrameAssembler assembler = feed(run);
        CHECK(assembler.check_rule() == rule);
        CHECK(sent_in_order(run) == "");
        CHECK_FALSE(went_on_air(run, flipped));
        CHECK(held_back(run, HoldReason::check_failed) == 1);
        CHECK(went_on_air(run, frame(21, c)));
    }
    // A console without one is served as before.
    Run plain;
    play(plain, 0, 100, 0, 40);
    CHECK_FALSE(feed(plain).check_rule().has_value());
    CHECK(share_on_air(plain) >= 0.99);
}

TEST_CASE("a standing clock whose frames also agree at another phase") {
    // The clock stopped and a constant tail: every rotation of the frame that reads as a clock
    // agrees with itself. Read frame by frame, the reads show the phase; through a latency timer
    // they do not, and the console goes on air once its clock runs.
    Console c;
    c.length = 9;
    c.tail = [](int, std::size_t bytes) { return std::string(bytes, '\x7F'); };
    const std::string standing("\x21\x00\x0A\x00\x00\x18\x7F\x7F\x7F", 9);
    for (const bool through_ftdi : {false, true}) {
        CAPTURE(through_ftdi);
        Run run;
        std::vector<std::pair<char, double>> wire;
        for (int i = 0; i < 150; ++i) {
            const std::string f = i < 100 ? standing : frame(i - 100, c);
            run.sent.push_back(f);
            for (std::size_t j = 0; j < f.size(); ++j)
                wire.emplace_back(f[j], i * 20.0 + static_cast<double>(j + 1) * kByteMs);
        }
        run.arrivals = through_ftdi ? ftdi(16)(wire) : whole_frames(wire);
        feed(run);
        CHECK(sent_in_order(run) == "");
        REQUIRE_FALSE(run.on_air_ms.empty());
        CHECK(run.on_air_ms.front() <= (through_ftdi ? 3000 : 1000));
        CHECK(on_air(run).back() == run.sent.back());
    }
}

TEST_CASE("a tail that repeats the head, read through an FTDI adapter") {
    // Bytes 6 and 7 are the status and interval bytes again, 8 and 9 read as a clock: half a
    // frame looks like a frame. It must never go on air as one.
    Console c;
    c.length = 12;
    c.tail = [](int, std::size_t bytes) {
        return std::string("\x21\x00\x05\x1E\x00\x00", 6).substr(0, bytes);
    };
    Run run;
    play(run, 0, 250, 0, 20, c, ftdi(16));
    feed(run);
    CHECK(sent_in_order(run) == "");
    CHECK(share_on_air(run) >= 0.99);
}

TEST_CASE("a read failure holds back what was gathered") {
    Run run;
    play(run, 0, 10, 0, 40);
    FrameAssembler assembler = feed(run);
    REQUIRE(assembler.in_step());
    assembler.add(frame(10).substr(0, 4),
                  FrameAssembler::Clock::time_point{} + std::chrono::milliseconds(1500));
    const FrameAssembler::Events events = assembler.flush();
    REQUIRE(events.size() == 1);
    CHECK(events[0].kind == Kind::held_back);
    CHECK(events[0].reason == HoldReason::incomplete);
    CHECK(events[0].bytes == frame(10).substr(0, 4));
    CHECK_FALSE(assembler.in_step());
    CHECK(assembler.flush().empty());
}
