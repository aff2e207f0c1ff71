/*
 * Drives a SerialChunker with made-up arrival times to pin down the two ways a chunk ends: 5 ms
 * without a new byte, or 4096 bytes gathered. Full chunks come straight back from add, while a
 * shorter remainder stays pending until take_if_quiet finds the gap over or take fetches it at
 * once. The moments are passed in as arguments, so the tests neither sleep nor depend on the speed
 * of the machine.
 */
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "timer/serial_chunker.h"

namespace {

using Clock = SerialChunker::Clock;
using std::chrono::microseconds;

// Counts from the clock's epoch, so only differences between these moments mean anything.
Clock::time_point at_us(long long us) {
    return Clock::time_point{} + microseconds(us);
}

// One arrival on the line: some bytes, seen at a moment given in microseconds.
struct Arrival {
    std::string bytes;
    long long at_us;
};

using Chunks = std::vector<std::string>;

}  // namespace

// Feeds the arrivals in order, asking for a quiet chunk just before each one, then once more long
// after the last; this is what the reader does while it waits.
TEST_CASE("chunks end after quiet gap") {
    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
        Chunks chunks;
    };
    // The gap is measured from the latest arrival, not from the start of the chunk: the four
    // pieces span 12 ms, yet stay together because no single gap exceeds 4 ms. The limit itself
    // counts as quiet, so 4999 us joins and 5000 us splits.
    const std::vector<Case> cases{
        {"one burst", {{"abcdef", 0}}, {"abcdef"}},
        {"two pieces 1 ms apart", {{"abcd", 0}, {"efghi", 1000}}, {"abcdefghi"}},
        {"pieces keep the chunk open, each gap short",
         {{"ab", 0}, {"cd", 4000}, {"ef", 8000}, {"gh", 12000}},
         {"abcdefgh"}},
        {"gap just under the quiet gap", {{"abc", 0}, {"def", 4999}}, {"abcdef"}},
        {"gap of exactly the quiet gap", {{"abc", 0}, {"def", 5000}}, {"abc", "def"}},
        {"two frames 50 ms apart", {{"frame1", 0}, {"frame2", 50000}}, {"frame1", "frame2"}},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        SerialChunker chunker;
        Chunks seen;
        for (const Arrival& a : c.arrivals) {
            // Has to come before add: at 5000 us "abc" must be taken out before "def" is stored,
            // or the two would merge.
            if (auto chunk = chunker.take_if_quiet(at_us(a.at_us)))
                seen.push_back(*chunk);
            for (const std::string& full : chunker.add(a.bytes, at_us(a.at_us)))
                seen.push_back(full);
        }
        if (auto chunk = chunker.take_if_quiet(at_us(c.arrivals.back().at_us + 1'000'000)))
            seen.push_back(*chunk);
        CHECK(seen == c.chunks);
        CHECK_FALSE(chunker.has_pending());
    }
}

TEST_CASE("cap splits a flood") {
    struct Case {
        const char* name;
        int size;
        std::vector<int> full_sizes;
        int left;
    };
    const std::vector<Case> cases{
        {"under the cap", 4095, {}, 4095},
        {"exactly the cap", 4096, {4096}, 0},
        {"just over", 4097, {4096}, 1},
        {"flood", 10000, {4096, 4096}, 1808},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        std::string flood;
        // The pattern repeats every 251 bytes, which does not divide 4096, so the second chunk
        // starts at value 80 instead of 0 and chunks joined in the wrong order would not equal the
        // flood.
        for (int i = 0; i < c.size; ++i)
            flood.push_back(static_cast<char>(i % 251));
        SerialChunker chunker;
        const std::vector<std::string> full = chunker.add(flood, at_us(0));
        std::vector<int> sizes;
        std::string joined;
        for (const std::string& chunk : full) {
            sizes.push_back(static_cast<int>(chunk.size()));
            joined += chunk;
        }
        CHECK(sizes == c.full_sizes);
        const std::string rest = chunker.take();
        CHECK(static_cast<int>(rest.size()) == c.left);
        CHECK(joined + rest == flood);
    }
}

TEST_CASE("cap counts bytes gathered before") {
    SerialChunker chunker;
    CHECK(chunker.add(std::string(4000, 'a'), at_us(0)).empty());
    const auto full = chunker.add(std::string(200, 'b'), at_us(1000));
    REQUIRE(full.size() == 1);
    // 4000 bytes were pending, so 96 of the 200 new ones fill the chunk to 4096 and 104 remain.
    CHECK(full.front() == std::string(4000, 'a') + std::string(96, 'b'));
    // The rest starts a new chunk, which waits for its own quiet gap from its arrival.
    CHECK_FALSE(chunker.take_if_quiet(at_us(5999)));
    CHECK(chunker.take_if_quiet(at_us(6000)).value_or("") == std::string(104, 'b'));
}

TEST_CASE("time until quiet counts from last arrival") {
    SerialChunker chunker;
    CHECK(chunker.time_until_quiet(at_us(0)) == Clock::duration::zero());
    chunker.add("ab", at_us(0));
    chunker.add("cd", at_us(3000));
    // The last bytes came at 3000 us, so quiet is due at 8000 us, 4000 us from now; counted from
    // the first arrival it would be 1000 us.
    CHECK(chunker.time_until_quiet(at_us(4000)) == Clock::duration(microseconds(4000)));
    // Past the due moment the wait is zero, not a negative duration.
    CHECK(chunker.time_until_quiet(at_us(9000)) == Clock::duration::zero());
}
