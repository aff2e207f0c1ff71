// The clock as data: numbers and texts from decoded frames, the /api/clock object and a game
// event's object.
#include <doctest/doctest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "publish/http/clock_answer.h"
#include "shared/clock_values.h"
#include "timer/frame_decoder.h"

namespace {

// Device type given to decode_groups, the same text that `--device-type=serial` yields on the
// command line.
const std::string kNoPort = "不带网口设备";

ClockValues values_of(const std::string& frame) {
    const DecodeResult result = decode_groups(split_frame_groups(frame), kNoPort);
    // A frame the decoder refuses ends the test case here, so the std::get below cannot throw.
    REQUIRE(std::holds_alternative<TimerReading>(result));
    return clock_values(std::get<TimerReading>(result));
}

}  // namespace

TEST_CASE("clock values of a frame") {
    struct Case {
        const char* frame;
        std::int64_t game_ms;
        std::int64_t shot_ms;
        const char* game_text;
        const char* shot_text;
        bool shown;
        std::int64_t status;
        std::int64_t interval;
    };
    // The expected values can be traced by hand: in the second row 2D is 45 s, 35 is decimal 53,
    // whose 5 is the shot clock's tenth and 3 the game clock's, and 04 is 4 s, hence 45300 and
    // 4500. The shot text is the whole seconds plus one at 23.0 ("24") but has tenths at 4.5. A
    // hidden shot clock empties the text and leaves shot_ms filled.
    const std::vector<Case> cases{
        {"21 00 3B 09 00 17 04 AB CD", 599000, 23000, "09:59", "24", true, 33, 0},
        {"21 00 2D 00 35 04", 45300, 4500, "45.3", "04.5", true, 33, 0},
        {"10 00 2D 00 35 04", 45300, 4500, "45.3", "", false, 16, 0},
        {"11 00 2D 00 35 04", 45300, 4500, "45.3", "", false, 17, 0},
        {"21 01 00 00 47 06", 100, 6700, "00.1", "", false, 33, 1},
        {"21 00 00 00 47 00", 100, 700, "00.1", "00.7", true, 33, 0},
        // A running-time byte of 100 or more: its first two digits are still the tenths.
        {"21 00 05 00 7B 02", 5200, 2100, "05.2", "02.1", true, 33, 0},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.frame));
        const ClockValues v = values_of(c.frame);
        CHECK(v.game_ms == c.game_ms);
        CHECK(v.shot_ms == c.shot_ms);
        CHECK(v.game_text == c.game_text);
        CHECK(v.shot_text == c.shot_text);
        CHECK(v.shot_shown == c.shown);
        CHECK(v.status_code == c.status);
        CHECK(v.interval_code == c.interval);
    }
}

// Comparing whole strings also pins member order and spacing. What is unknown is null, while seq
// is 0 and live is false.
TEST_CASE("the clock before the first frame") {
    CHECK(clock_body(ClockSnapshot{}, std::chrono::steady_clock::now()) ==
          R"({"seq":0,"received":null,"age_ms":null,"live":false,"game":null,"shot":null,)"
          R"("status_code":null,"interval_code":null})");
    CHECK(game_event_body(GameEvent::stale, ClockSnapshot{}) ==
          R"({"type":"stale","seq":0,"received":null,"game_ms":null,"shot_ms":null})");
}

TEST_CASE("the clock of a reading") {
    ClockSnapshot clock;
    clock.seq = 1742;
    clock.values = values_of("21 00 3B 09 35 0E");
    const auto steady = std::chrono::steady_clock::now();
    // Two clocks for one moment: the steady one gives age_ms, the wall clock gives the received
    // text.
    clock.received = {steady, WallClock::now()};
    clock.game_running = true;
    // Not known whether it runs: must come out as null, not false.
    clock.shot_running = std::nullopt;
    clock.live = true;

    // The current time is passed in, so the age is exactly 12 however slowly the test runs.
    const std::string body = clock_body(clock, steady + std::chrono::milliseconds(12));
    CHECK(body.find('\n') == std::string::npos);
    // ordered_json keeps the members as written; plain json would sort them by name and hide a
    // changed order.
    const auto json = nlohmann::ordered_json::parse(body);
    std::vector<std::string> members;
    for (const auto& [name, value] : json.items())
        members.push_back(name);
    CHECK(members == std::vector<std::string>{"seq", "received", "age_ms", "live", "game", "shot",
                                              "status_code", "interval_code"});
    CHECK(json["seq"] == 1742);
    // The wall time is the real one, so just its form can be checked: milliseconds and a UTC
    // offset.
    CHECK(std::regex_match(json["received"].get<std::string>(),
                           std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")));
    CHECK(json["age_ms"] == 12);
    CHECK(json["live"] == true);
    CHECK(json["game"].dump() == R"({"ms":599300,"text":"09:59","running":true})");
    CHECK(json["shot"].dump() == R"({"ms":14500,"text":"15","running":null,"shown":true})");
    CHECK(json["status_code"] == 33);
    CHECK(json["interval_code"] == 0);

    const auto event = nlohmann::ordered_json::parse(game_event_body(GameEvent::shot_reset, clock));
    CHECK(event["type"] == "shot_reset");
    CHECK(event["seq"] == 1742);
    CHECK(event["received"] == json["received"]);
    CHECK(event["game_ms"] == 599300);
    CHECK(event["shot_ms"] == 14500);
}
