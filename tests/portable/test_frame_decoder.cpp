/*
 * Table-driven tests of timer frame text in both directions. On the way in, decode_text trims the
 * text, splits it into groups and hands them with a device text to the decoder, which answers with
 * either a TimerReading or an error text. The splitting is also tested alone, because the decoder
 * goes by the position and the number of the groups. On the way out, simulated values are drawn
 * within bounds and built into a frame whose minute and second bytes follow the same
 * device-dependent order.
 */
#include <doctest/doctest.h>

#include <string>
#include <variant>
#include <vector>

#include "shared/trim.h"
#include "timer/frame_decoder.h"
#include "timer/simulated_frame.h"

namespace {

// The device text picks the order of the third and fourth bytes. In the decode cases kWithPort
// reads minutes first, while kNoPort and an unlisted text read seconds first.
const std::string kNoPort = "不带网口设备";
const std::string kWithPort = "带网口设备";

DecodeResult decode_text(const std::string& text, const std::string& device) {
    return decode_groups(split_frame_groups(trim_whitespace(text)), device);
}

using Groups = std::vector<std::string>;

}  // namespace

// Hex pairs are looked for first, from left to right, passing over what does not pair: "2 100 3B"
// yields 10 and 3B, as the 2 and the last 0 of 100 are each followed by a blank. Splitting at
// blanks applies where no pair turns up at all, as in "1 2 3 4 5 6".
TEST_CASE("groups") {
    struct Case {
        const char* name;
        std::string text;
        Groups groups;
    };
    const std::vector<Case> cases{
        {"blank separated", "21 00 3B", {"21", "00", "3B"}},
        {"no blanks", "213B0917", {"21", "3B", "09", "17"}},
        {"odd digit dropped", "ABC", {"AB"}},
        {"lone digit skipped", "A BC", {"BC"}},
        {"fallback to pieces", "1 2 3 4 5 6", {"1", "2", "3", "4", "5", "6"}},
        {"pairs found anywhere", "2 100 3B 09 00 17", {"10", "3B", "09", "00", "17"}},
        {"lower case", "ab cd", {"ab", "cd"}},
        {"fallback skips empty pieces", "x  y", {"x", "y"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        CHECK(split_frame_groups(c.text) == c.groups);
    }
}

// The text has the form of a printed Python list: single quotes by default, double quotes when an
// item holds a single quote, and an escaped single quote when it holds both kinds.
TEST_CASE("group list text") {
    struct Case {
        const char* name;
        Groups groups;
        std::string text;
    };
    const std::vector<Case> cases{
        {"plain", {"21", "00", "3B"}, "['21', '00', '3B']"},
        {"empty", {}, "[]"},
        {"single quote", {"a'b"}, "[\"a'b\"]"},
        {"both quotes", {"a'\"b"}, "['a\\'\"b']"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        CHECK(format_group_list(c.groups) == c.text);
    }
}

TEST_CASE("decode") {
    struct Case {
        const char* name;
        std::string frame;
        std::string device;
        // The running time, padded to two characters, supplies the tenths of both clocks: its
        // second character goes to the game clock, its first to the shot clock. Byte 35 is 53,
        // hence 00:45.3 and 04.5; FF is 255, hence .5 and .2.
        std::string game;
        std::string shot;
        // Minutes and seconds from one minute up, seconds and tenths below. Seconds are not
        // carried: 4B with zero minutes stays 00:75.
        std::string quarter;
        // Empty for status 16 or 17 and for interval 1. Otherwise values up to 5 keep their
        // tenths, and larger ones show one more, capped at 24: 6 gives 07, 23 gives 24, 30 gives
        // 24.
        std::string attack;
        std::string status;
        std::string interval;
        std::string running;
    };
    // The worked examples, device without a network port, then the networked console, which
    // sends minutes first.
    const std::vector<Case> cases{
        {"sample", "21 00 3B 09 00 17 04 AB CD", kNoPort, "09:59.0", "23.0", "09:59", "24", "33",
         "0", "00"},
        {"under a minute", "21 00 2D 00 35 04", kNoPort, "00:45.3", "04.5", "45.3", "04.5", "33",
         "0", "53"},
        {"status 16 hides shot clock", "10 00 2D 00 35 04", kNoPort, "00:45.3", "04.5", "45.3", "",
         "16", "0", "53"},
        {"status 17 hides shot clock", "11 00 2D 00 35 04", kNoPort, "00:45.3", "04.5", "45.3", "",
         "17", "0", "53"},
        {"interval 1 hides shot clock", "21 01 00 00 47 06", kNoPort, "00:00.1", "06.7", "00.1", "",
         "33", "1", "71"},
        {"both clocks at zero", "21 00 00 00 47 00", kNoPort, "00:00.1", "00.7", "00.1", "00.7",
         "33", "0", "71"},
        {"fifty-nine seconds", "21 00 3B 00 64 05", kNoPort, "00:59.0", "05.1", "59.0", "05.1",
         "33", "0", "100"},
        {"fallback pieces", "1 2 3 4 5 6", kNoPort, "04:03.5", "06.0", "04:03", "07", "1", "2",
         "05"},
        {"sample, minutes first", "21 00 3B 09 00 17 04 AB CD", kWithPort, "59:09.0", "23.0",
         "59:09", "24", "33", "0", "00"},
        {"unknown device reads seconds first", "21 00 3B 09 00 17", "其他", "09:59.0", "23.0",
         "09:59", "24", "33", "0", "00"},
        {"exactly one minute", "21 00 01 00 00 10", kWithPort, "01:00.0", "16.0", "01:00", "17",
         "33", "0", "00"},
        {"shot clock 6 shows 07", "21 00 00 05 00 06", kWithPort, "00:05.0", "06.0", "05.0", "07",
         "33", "0", "00"},
        {"shot clock 24 stays 24", "21 00 00 05 00 18", kWithPort, "00:05.0", "24.0", "05.0", "24",
         "33", "0", "00"},
        {"shot clock above 24 shows 24", "21 00 00 05 00 1E", kWithPort, "00:05.0", "30.0", "05.0",
         "24", "33", "0", "00"},
        {"three-digit running time", "21 00 00 05 FF 03", kWithPort, "00:05.5", "03.2", "05.5",
         "03.2", "33", "0", "255"},
        {"single-digit running time", "21 00 00 05 05 03", kWithPort, "00:05.5", "03.0", "05.5",
         "03.0", "33", "0", "05"},
        {"seconds not carried", "21 00 00 4B 00 10", kWithPort, "00:75.0", "16.0", "00:75", "17",
         "33", "0", "00"},
        {"lower case without blanks", "2100003b0010", kWithPort, "00:59.0", "16.0", "59.0", "17",
         "33", "0", "00"},
        {"bytes after the sixth ignored", "21 00 00 05 00 06 FF FF 10 01", kWithPort, "00:05.0",
         "06.0", "05.0", "07", "33", "0", "00"},
        {"negative fallback value", "1 0 0 0 -3 -1", kWithPort, "00:00.3", "-1.-", "00.3", "00.-",
         "1", "0", "-3"},
        {"0x prefix in fallback", "0x1 0 0 0xA 0 0x9", kWithPort, "00:10.0", "09.0", "10.0", "10",
         "1", "0", "00"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        const DecodeResult result = decode_text(c.frame, c.device);
        const auto* r = std::get_if<TimerReading>(&result);
        const std::string* error = std::get_if<std::string>(&result);
        // Puts the decoder's own error text into the report if the REQUIRE below fails.
        INFO((error ? *error : std::string()));
        REQUIRE(r);
        CHECK(r->formatted_time == c.game);
        CHECK(r->formatted_attack_time == c.shot);
        CHECK(r->output_quarter_time == c.quarter);
        CHECK(r->output_attack_time == c.attack);
        CHECK(r->status_code == c.status);
        CHECK(r->interval_code == c.interval);
        CHECK(r->padded_running_time == c.running);
    }
}

// The number of groups is checked on what the splitting produced: "2 100 3B 09 00 17" has six
// pieces but only five pairs, and five is what the message reports.
TEST_CASE("failures") {
    struct Case {
        const char* name;
        std::string frame;
        std::string error;
    };
    const std::vector<Case> cases{
        {"five pairs", "2 100 3B 09 00 17", "数据格式不正确，至少需要6组数据，当前只有5组"},
        {"nothing", "", "数据格式不正确，至少需要6组数据，当前只有0组"},
        {"non-hex piece", "1 2 G 4 5 6", "不是十六进制数: 'G'"},
        {"bare sign", "1 2 - 4 5 6", "不是十六进制数: '-'"},
        {"bare prefix", "1 2 0x 4 5 6", "不是十六进制数: '0x'"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        const DecodeResult result = decode_text(c.frame, kWithPort);
        const auto* error = std::get_if<std::string>(&result);
        REQUIRE(error);
        CHECK(*error == c.error);
    }
}

TEST_CASE("rejects values beyond clock range") {
    // Calls decode_groups directly, since split_frame_groups would cut the long number into pairs.
    // The value would fit 64 bits, so the limit tested is a narrower one.
    const DecodeResult result =
        decode_groups({"1", "2", "3", "4", "5", "1234567890ABCDEF"}, kWithPort);
    REQUIRE(std::holds_alternative<std::string>(result));
    CHECK(std::get<std::string>(result) == "十六进制数过大: '1234567890ABCDEF'");
}

TEST_CASE("trims unicode spaces") {
    const std::string text = "\u3000 21 00\t\n\u00a0";
    CHECK(std::string(trim_whitespace(text)) == "21 00");
    CHECK(std::string(trim_whitespace("\u3000")) == "");
}

TEST_CASE("simulated frame follows device") {
    struct Case {
        const char* name;
        std::string device;
        std::string frame;
    };
    const std::vector<Case> cases{
        {"minutes first", kWithPort, "21 00 0B 3B 63 18 FF"},
        {"seconds first", kNoPort, "21 00 3B 0B 63 18 FF"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        // In hex these are 0B, 3B, 63, 18 and FF; only the first two change places with the
        // device.
        const SimulatedValues v{11, 59, 99, 24, 255};
        CHECK(build_simulated_frame(v, c.device) == c.frame);
    }
}

TEST_CASE("simulated values stay in bounds") {
    for (int i = 0; i < 2000; ++i) {
        const SimulatedValues v = draw_simulated_values();
        // The inner parentheses are needed: doctest refuses && in an expression it takes apart.
        CHECK((v.minutes >= 0 && v.minutes <= 11));
        CHECK((v.seconds >= 0 && v.seconds <= 59));
        CHECK((v.running_time >= 0 && v.running_time <= 99));
        CHECK((v.attack_time >= 0 && v.attack_time <= 24));
        CHECK((v.check_byte >= 0 && v.check_byte <= 255));
    }
}
