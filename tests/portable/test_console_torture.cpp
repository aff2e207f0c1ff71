// The seeded console and line of tests/torture against what real consoles, adapters and lines
// do: the reads each adapter makes of the bytes on the line, the console's clocks and frames, the
// faults, and the oracle's verdict on frames a line can and cannot show to be wrong.
#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "console_torture.h"
#include "timer/hex_text.h"

namespace {

using torture::Adapter;
using torture::CheckRule;
using torture::Conditions;
using torture::Fault;
using torture::Schedule;
using namespace std::chrono_literals;

constexpr int kSeeds = 20;

Conditions clean(Adapter adapter, int min_period_ms, int max_period_ms, int min_length = 6,
                 int max_length = 16) {
    Conditions c;
    c.frames = 200;
    c.adapters = {adapter};
    c.min_period_ms = min_period_ms;
    c.max_period_ms = max_period_ms;
    c.min_length = min_length;
    c.max_length = max_length;
    c.status_changes = false;
    return c;
}

std::string all_read(const Schedule& s) {
    std::string bytes;
    for (const torture::Read& r : s.reads)
        bytes += r.bytes;
    return bytes;
}

std::string all_sent(const Schedule& s) {
    std::string bytes;
    for (const torture::SentFrame& f : s.frames)
        bytes += f.bytes;
    return bytes;
}

double ms(torture::Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The frame each byte read belongs to, in the order read (a clean line: the frames as sent).
std::vector<std::size_t> frame_of_each_byte(const Schedule& s) {
    std::vector<std::size_t> owner;
    for (std::size_t f = 0; f < s.frames.size(); ++f)
        owner.insert(owner.end(), s.frames[f].bytes.size(), f);
    return owner;
}

int game_tenths(const std::string& f) {
    return static_cast<unsigned char>(f[2]) * 600 + static_cast<unsigned char>(f[3]) * 10 +
           static_cast<unsigned char>(f[4]) % 10;
}
int shot_tenths(const std::string& f) {
    return static_cast<unsigned char>(f[5]) * 10 + static_cast<unsigned char>(f[4]) / 10;
}

}  // namespace

TEST_CASE("a seed makes the same schedule every time, and another seed another") {
    Conditions c = clean(Adapter::ftdi, 20, 200);
    c.adapters.assign(std::begin(torture::kAdapters), std::end(torture::kAdapters));
    c.faults.assign(std::begin(torture::kEveryFault), std::end(torture::kEveryFault));
    c.fault_bursts = true;
    c.period_jitter = 0.3;
    c.check_byte_share = 0.5;
    const Schedule a = torture::make_schedule(7, c);
    const Schedule b = torture::make_schedule(7, c);
    REQUIRE(a.reads.size() == b.reads.size());
    for (std::size_t i = 0; i < a.reads.size(); ++i) {
        CHECK(a.reads[i].bytes == b.reads[i].bytes);
        CHECK(a.reads[i].at == b.reads[i].at);
    }
    CHECK(all_read(torture::make_schedule(8, c)) != all_read(a));
}

TEST_CASE("every adapter hands over the bytes of a clean line, each once, in order") {
    for (Adapter adapter : torture::kAdapters) {
        CAPTURE(torture::adapter_name(adapter));
        for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
            const Schedule s = torture::make_schedule(seed, clean(adapter, 20, 200));
            CAPTURE(seed);
            CHECK(s.adapter == adapter);
            CHECK(all_read(s) == all_sent(s));
            for (std::size_t i = 1; i < s.reads.size(); ++i)
                REQUIRE(s.reads[i].at > s.reads[i - 1].at);
        }
    }
}

TEST_CASE("an FTDI chip hands over on its latency timer, across frame boundaries") {
    // 50 frames a second and 16 ms: no read fills a 62-byte packet, so reads come one timer
    // period or more apart and fall anywhere across the frames.
    std::size_t reads_across_frames = 0, frames_in_pieces = 0;
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        const Schedule s = torture::make_schedule(seed, clean(Adapter::ftdi, 20, 20));
        const std::vector<std::size_t> owner = frame_of_each_byte(s);
        std::set<std::size_t> cut;
        std::size_t at = 0;
        for (std::size_t i = 0; i < s.reads.size(); ++i) {
            const std::size_t n = s.reads[i].bytes.size();
            CHECK(n <= 62);
            if (i > 0)
                CHECK(ms(s.reads[i].at - s.reads[i - 1].at) >= 15.5);
            reads_across_frames += owner[at] != owner[at + n - 1];
            if (at > 0 && owner[at - 1] == owner[at])
                cut.insert(owner[at]);
            at += n;
        }
        frames_in_pieces += cut.size();
    }
    CHECK(reads_across_frames > 0);
    CHECK(frames_in_pieces > 0);
}

TEST_CASE("an FTDI chip with a long latency hands over full 62-byte packets") {
    Conditions c = clean(Adapter::ftdi, 100, 100, 60, 60);
    c.ftdi_latency_ms = 255;
    const Schedule s = torture::make_schedule(3, c);
    std::size_t full = 0;
    for (const torture::Read& r : s.reads) {
        CHECK(r.bytes.size() <= 62);
        full += r.bytes.size() == 62;
    }
    CHECK(full > s.reads.size() / 2);
}

TEST_CASE("a CH340 hands over short frames whole within 2 ms, long ones 32 bytes at a time") {
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        const Schedule s = torture::make_schedule(seed, clean(Adapter::ch340, 40, 200));
        REQUIRE(s.reads.size() == s.frames.size());
        for (std::size_t i = 0; i < s.reads.size(); ++i)
            CHECK(s.reads[i].bytes == s.frames[i].bytes);
    }
    const Schedule s = torture::make_schedule(1, clean(Adapter::ch340, 100, 100, 40, 40));
    REQUIRE(s.reads.size() == 2 * s.frames.size());
    for (std::size_t i = 0; i < s.reads.size(); ++i) {
        CHECK(s.reads[i].bytes.size() == (i % 2 ? 8u : 32u));
        if (i % 2) {
            // The rest follows the idle after the frame's last byte: 8 bytes on the wire
            // (4.2 ms), then 1 to 2 ms, and less than a millisecond of USB.
            const double gap = ms(s.reads[i].at - s.reads[i - 1].at);
            CHECK(gap >= 4.5);
            CHECK(gap <= 7.5);
        }
    }
}

TEST_CASE("a device server packing by length sends its packets, and the rest after its idle") {
    // Where each read ends within its frame, and when. Packets may meet at the reader (the
    // network delays them differently), so a read can hold several.
    auto read_ends = [](const Schedule& s) {
        std::vector<std::pair<std::size_t, torture::Clock::time_point>> ends;
        std::size_t at = 0;
        for (const torture::Read& r : s.reads) {
            at += r.bytes.size();
            ends.push_back({at % 12 ? at % 12 : 12, r.at});
        }
        return ends;
    };
    Conditions c = clean(Adapter::device_server_length, 100, 100, 12, 12);
    c.server_pack_bytes = 5;
    c.server_idle_ms = 40;
    const Schedule s = torture::make_schedule(2, c);
    const auto ends = read_ends(s);
    CHECK(ends.size() > 2 * s.frames.size());
    for (std::size_t i = 1; i < ends.size(); ++i) {
        const auto [end, at] = ends[i];
        CHECK((end == 5 || end == 10 || end == 12));
        // The idle after the last two bytes (1 ms on the wire), less the network's spread
        // (0.2 to 3 ms).
        if (end == 12 && ends[i - 1].first == 10)
            CHECK(ms(at - ends[i - 1].second) >= 40 + 1 - 2.8);
    }
    c.server_pack_bytes = 4;
    for (const auto& [end, at] : read_ends(torture::make_schedule(2, c)))
        CHECK(end % 4 == 0);
}

TEST_CASE("a device server packing by idle sends a frame once the line is quiet, or many") {
    Conditions c = clean(Adapter::device_server_idle, 100, 100);
    c.server_idle_ms = 20;
    const Schedule apart = torture::make_schedule(4, c);
    REQUIRE(apart.reads.size() == apart.frames.size());
    for (std::size_t i = 0; i < apart.reads.size(); ++i)
        CHECK(apart.reads[i].bytes == apart.frames[i].bytes);
    // Frames closer together than the idle timer run into one packet.
    c.min_period_ms = c.max_period_ms = 20;
    c.server_idle_ms = 30;
    const Schedule close = torture::make_schedule(4, c);
    CHECK(close.reads.size() < 4);
}

TEST_CASE("a fixed cut hands every frame over in the same two pieces, 5 ms or more apart") {
    const Schedule s = torture::make_schedule(5, clean(Adapter::fixed_cut, 20, 200, 12, 12));
    REQUIRE(s.reads.size() == 2 * s.frames.size());
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        CHECK(s.reads[2 * i].bytes == s.frames[i].bytes.substr(0, 5));
        CHECK(s.reads[2 * i + 1].bytes == s.frames[i].bytes.substr(5));
        CHECK(ms(s.reads[2 * i + 1].at - s.reads[2 * i].at) >= 5);
    }
}

TEST_CASE("a console's clocks move as a game's: running, standing, reset, a new period") {
    std::size_t stands = 0, shot_resets = 0, new_periods = 0;
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        Conditions c = clean(Adapter::ch340, 100, 100);
        c.frames = 3000;  // five minutes
        const Schedule s = torture::make_schedule(seed, c);
        int same = 0;
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            const std::string& f = s.frames[i].bytes;
            REQUIRE(static_cast<unsigned char>(f[2]) <= 12);
            REQUIRE(static_cast<unsigned char>(f[3]) <= 59);
            REQUIRE(static_cast<unsigned char>(f[4]) <= 99);
            REQUIRE(shot_tenths(f) <= 240);
            if (i == 0)
                continue;
            const std::string& before = s.frames[i - 1].bytes;
            const int game = game_tenths(f), was = game_tenths(before);
            if (game > was) {
                // Only a new period puts the game clock back, and only to full.
                CHECK(was == 0);
                CHECK((game == 6000 || game == 7200));
                ++new_periods;
            }
            same = game == was ? same + 1 : 0;
            stands += same == 10;  // a second
            const int shot = shot_tenths(f);
            if (shot > shot_tenths(before)) {
                // Back to 24 or 14 (or the game clock, if less), less what ran since.
                auto just_below = [shot](int to) { return to - shot >= 0 && to - shot <= 2; };
                CHECK((just_below(240) || just_below(140) || just_below(game)));
                ++shot_resets;
            }
        }
    }
    CHECK(stands > 0);
    CHECK(shot_resets > 0);
    CHECK(new_periods > 0);
}

TEST_CASE("a toggling status alternates its 0x40 bit, frame by frame") {
    Conditions c = clean(Adapter::ch340, 20, 200);
    c.toggling_status = true;
    const Schedule s = torture::make_schedule(1, c);
    for (std::size_t i = 1; i < s.frames.size(); ++i)
        CHECK((s.frames[i].bytes[0] ^ s.frames[i - 1].bytes[0]) == 0x40);
}

TEST_CASE("a repeating tail reads as the head again, with a valid clock fixed for the console") {
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        Conditions c = clean(Adapter::ch340, 20, 200, 10, 16);
        c.repeating_tails = true;
        const Schedule s = torture::make_schedule(seed, c);
        const std::string first = s.frames.front().bytes;
        CHECK(static_cast<unsigned char>(first[8]) <= 11);
        CHECK(static_cast<unsigned char>(first[9]) <= 59);
        for (const torture::SentFrame& f : s.frames) {
            CHECK(f.bytes.substr(6, 2) == f.bytes.substr(0, 2));
            CHECK(f.bytes.substr(8, 2) == first.substr(8, 2));
        }
    }
}

TEST_CASE("a check byte follows from the bytes before it by the console's rule") {
    const CheckRule rules[] = {CheckRule::sum, CheckRule::xor_all, CheckRule::negated_sum};
    for (CheckRule rule : rules) {
        CAPTURE(torture::check_rule_name(rule));
        Conditions c = clean(Adapter::ch340, 20, 200, 7, 16);
        c.check_byte_share = 1;
        c.check_rules = {rule};
        const Schedule s = torture::make_schedule(1, c);
        CHECK(s.check_rule == rule);
        for (const torture::SentFrame& f : s.frames) {
            unsigned sum = 0, all_xor = 0;
            for (unsigned char b : f.bytes) {
                sum += b;
                all_xor ^= b;
            }
            const unsigned last = static_cast<unsigned char>(f.bytes.back());
            if (rule == CheckRule::sum)
                CHECK((sum - last) % 256 == last);
            if (rule == CheckRule::xor_all)
                CHECK(all_xor == 0);
            if (rule == CheckRule::negated_sum)
                CHECK(sum % 256 == 0);
        }
    }
    Conditions c = clean(Adapter::ch340, 20, 200);
    CHECK(torture::make_schedule(1, c).check_rule == CheckRule::none);
}

TEST_CASE("a jittering console's frames come up to 30 % early or late") {
    Conditions c = clean(Adapter::ch340, 100, 100, 12, 12);
    c.period_jitter = 0.3;
    const Schedule s = torture::make_schedule(1, c);
    double shortest = 1e9, longest = 0;
    for (std::size_t i = 1; i < s.frames.size(); ++i) {
        const double gap = ms(s.frames[i].delivered_at - s.frames[i - 1].delivered_at);
        shortest = std::min(shortest, gap);
        longest = std::max(longest, gap);
    }
    // The adapter's idle adds up to 2.5 ms either way.
    CHECK(shortest >= 70 - 3);
    CHECK(shortest < 80);
    CHECK(longest <= 130 + 3);
    CHECK(longest > 120);
}

TEST_CASE("a bit flip changes one bit of one clock byte, after the first two seconds") {
    Conditions c = clean(Adapter::ch340, 20, 100);
    c.frames = 1000;
    c.faults = {Fault::bit_flip};
    c.fault_share = 0.2;
    std::size_t flips = 0;
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        const Schedule s = torture::make_schedule(seed, c);
        for (const torture::SentFrame& f : s.frames) {
            if (f.flipped.empty())
                continue;
            ++flips;
            CHECK(!f.intact);
            CHECK(f.delivered_at - s.reads.front().at > 1900ms);
            REQUIRE(f.flipped.size() == f.bytes.size());
            int bits = 0;
            for (std::size_t i = 0; i < f.bytes.size(); ++i) {
                const unsigned diff = static_cast<unsigned char>(f.bytes[i] ^ f.flipped[i]);
                if (diff)
                    CHECK((i >= 2 && i <= 5));
                bits += __builtin_popcount(diff);
            }
            CHECK(bits == 1);
        }
        CHECK(all_read(s).size() == all_sent(s).size());
    }
    CHECK(flips > 0);
}

TEST_CASE("an inserted byte makes its frame one byte longer on the line") {
    Conditions c = clean(Adapter::ch340, 40, 100);
    c.faults = {Fault::inserted_byte};
    c.fault_share = 0.3;
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        const Schedule s = torture::make_schedule(seed, c);
        // Whole frames apart: each read is a frame as the line carried it.
        REQUIRE(s.reads.size() == s.frames.size());
        std::size_t damaged = 0;
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            const torture::SentFrame& f = s.frames[i];
            const std::string& line = s.reads[i].bytes;
            if (f.intact) {
                // A byte added before its first byte or after its last lies between frames: the
                // frame itself is whole.
                const bool between =
                    line.size() == f.bytes.size() + 1 &&
                    (line.substr(1) == f.bytes || line.substr(0, f.bytes.size()) == f.bytes);
                CHECK((line == f.bytes || between));
                continue;
            }
            ++damaged;
            REQUIRE(line.size() == f.bytes.size() + 1);
            // Taking the inserted byte out gives the frame back.
            const std::size_t at = f.intact_bytes;
            CHECK(line.substr(0, at) == f.bytes.substr(0, at));
            CHECK(line.substr(at + 1) == f.bytes.substr(at));
        }
        CHECK(damaged > 0);
    }
}

TEST_CASE("faults in bursts come 2 to 4 within a few frames, clean only after the last") {
    Conditions c = clean(Adapter::ch340, 20, 100);
    c.frames = 1000;
    c.faults = {Fault::noise, Fault::lost_byte, Fault::late_tail};
    c.fault_share = 0.2;
    c.fault_bursts = true;
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        const Schedule s = torture::make_schedule(seed, c);
        std::vector<std::size_t> sizes;
        std::vector<torture::Clock::time_point> clean_from;
        for (const torture::FaultAt& f : s.faults) {
            if (clean_from.empty() || f.clean_from != clean_from.back()) {
                clean_from.push_back(f.clean_from);
                sizes.push_back(0);
            }
            ++sizes.back();
        }
        REQUIRE(sizes.size() > 1);
        // The last burst may have been cut short by the schedule's end.
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
            CHECK(sizes[i] >= 2);
            CHECK(sizes[i] <= 4);
            CHECK(clean_from[i + 1] - clean_from[i] >= torture::kCleanAfterFault);
        }
    }
}

namespace {

// A console of `length`-byte frames at 10 a second on a CH340: every read one whole frame.
Schedule whole_frames(std::size_t length) {
    Conditions c =
        clean(Adapter::ch340, 100, 100, static_cast<int>(length), static_cast<int>(length));
    c.frames = 60;
    Schedule s = torture::make_schedule(1, c);
    REQUIRE(s.reads.size() == s.frames.size());
    return s;
}

}  // namespace

TEST_CASE("the oracle: a bit flip on air is unknowable without a check byte, wrong with one") {
    // The line flips the lowest bit of an even game tenth: the clock reads a tenth ahead, as a
    // frame sent a moment later would. Nothing but a check byte can tell.
    Schedule s = whole_frames(8);
    std::size_t k = 40;
    while (s.frames[k].bytes[4] % 2)
        ++k;
    torture::SentFrame& f = s.frames[k];
    f.flipped = f.bytes;
    f.flipped[4] = static_cast<char>(f.flipped[4] ^ 1);
    f.intact = false;
    f.intact_bytes = 4;
    s.reads[k].bytes = f.flipped;
    const torture::Outcome unchecked = torture::run_assembler(s);
    CHECK(unchecked.wrong == 0);
    CHECK(unchecked.unknowable == 1);
    CHECK(unchecked.bytes_accounted == unchecked.bytes_read);

    // The same line, from a console whose check byte would have shown the flip.
    s.check_rule = CheckRule::sum;
    const torture::Outcome checked = torture::run_assembler(s);
    CHECK(checked.wrong == 1);
    CHECK(checked.unknowable == 0);
}

TEST_CASE("the oracle: a frame whose clock arrived as sent is right, one never sent is wrong") {
    Schedule s = whole_frames(10);
    // The line changes a tail byte of one frame: the clock on air is the one sent.
    torture::SentFrame& damaged = s.frames[30];
    s.reads[30].bytes[8] = static_cast<char>(s.reads[30].bytes[8] ^ 0x5A);
    damaged.intact = false;
    damaged.intact_bytes = 8;
    // And a frame goes on the line that the console's record does not hold.
    const std::string unsent = s.frames[40].bytes;
    s.frames.erase(s.frames.begin() + 40);
    const torture::Outcome o = torture::run_assembler(s);
    CHECK(o.wrong == 1);
    CHECK(o.first_wrong.find(hex_text(unsent)) != std::string::npos);

    // Had the console sent another clock than the one on air (its record says a second more),
    // the frame on air would be wrong too, whatever the line did to its tail.
    s.frames[30].bytes[3] = static_cast<char>(s.frames[30].bytes[3] + 1);
    CHECK(torture::run_assembler(s).wrong == 2);
}

TEST_CASE("the oracle: a standing frame read turned from the first read on is no reader's fault") {
    // A standing clock whose turn by nine bytes reads as a clock too, through a driver that
    // starts every read nine bytes into a frame: read for read, a console sending the turn.
    Schedule s = whole_frames(12);
    const std::string standing{'\x21', 0, 0, 5, 0, 5, 0, 0, 0, 0, 0, 0};
    const std::string turned = standing.substr(9) + standing.substr(0, 9);
    for (torture::SentFrame& f : s.frames)
        f.bytes = standing;
    s.reads.front().bytes = standing.substr(0, 9);
    for (std::size_t k = 1; k < s.reads.size(); ++k)
        s.reads[k].bytes = turned;
    for (std::size_t k = 0; k + 1 < s.frames.size(); ++k)
        s.frames[k].delivered_at = s.reads[k + 1].at;
    s.frames.pop_back();
    const torture::Outcome o = torture::run_assembler(s);
    CHECK(o.wrong == 0);
    CHECK(o.turned_standing > 0);
}
