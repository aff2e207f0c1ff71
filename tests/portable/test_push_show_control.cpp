// Show-control targets over real loopback sockets: OSC messages over UDP, taken apart by the
// test's own OSC 1.0 reader (which refuses any padding, type tag or length a receiver would
// refuse), and Companion's TCP remote control, whose lines the test holds to the commands
// Companion documents ("CUSTOM-VARIABLE <name> SET-VALUE <value>", each ended by LF or CR LF).
#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "publish/push/push_target.h"
#include "settings/push_settings.h"
#include "support/title_engine_server.h"

namespace {

constexpr int kWaitMs = 5000;

const PushTarget::LogSink kNoLog = [](std::string_view) {};

PublishedReading reading(const std::string& quarter, const std::string& attack,
                         std::optional<ClockValues> values = std::nullopt,
                         std::optional<bool> game_running = std::nullopt,
                         std::optional<bool> shot_running = std::nullopt, bool live = true) {
    static std::uint64_t sequence = 0;
    PublishedReading published;
    published.sequence = ++sequence;
    published.reading.quarter_time = quarter;
    published.reading.attack_time = attack;
    published.reading.status_code = "33";
    published.reading.interval_code = "2";
    auto update = std::make_shared<ClockUpdate>();
    update->clock.seq = published.sequence;
    update->clock.values = std::move(values);
    update->clock.game_running = game_running;
    update->clock.shot_running = shot_running;
    update->clock.live = live;
    published.clock = update;
    return published;
}

ClockValues clock_values(std::int64_t game_ms, std::int64_t shot_ms) {
    return ClockValues{game_ms, shot_ms, "", "", true, 33, 2};
}

// One OSC argument as the reader found it: its type tag and its value as text.
struct OscArg {
    char tag;
    std::string value;
    bool operator==(const OscArg&) const = default;
};

struct OscMessage {
    std::string address;
    std::vector<OscArg> args;
    bool operator==(const OscMessage&) const = default;
};

// An OSC-string at `at`: bytes up to a NUL, then NULs up to the next multiple of four.
std::string read_osc_string(const std::string& packet, std::size_t& at) {
    const std::size_t end = packet.find('\0', at);
    REQUIRE(end != std::string::npos);
    std::string text = packet.substr(at, end - at);
    std::size_t next = end + 1;
    while (next % 4 != 0) {
        REQUIRE(next < packet.size());
        REQUIRE(packet[next] == '\0');
        ++next;
    }
    at = next;
    return text;
}

// A message as an OSC 1.0 receiver reads it; anything it would refuse fails the test.
OscMessage read_osc_message(const std::string& packet) {
    REQUIRE(packet.size() % 4 == 0);
    OscMessage message;
    std::size_t at = 0;
    message.address = read_osc_string(packet, at);
    REQUIRE(message.address.starts_with("/"));
    const std::string tags = read_osc_string(packet, at);
    REQUIRE(tags.starts_with(","));
    for (const char tag : tags.substr(1)) {
        switch (tag) {
            case 'i': {
                REQUIRE(at + 4 <= packet.size());
                std::uint32_t bits = 0;
                for (int i = 0; i < 4; ++i)
                    bits = (bits << 8) | static_cast<unsigned char>(packet[at + i]);
                at += 4;
                message.args.push_back({'i', std::to_string(static_cast<std::int32_t>(bits))});
                break;
            }
            case 's':
                message.args.push_back({'s', read_osc_string(packet, at)});
                break;
            case 'T':
            case 'F':
            case 'N':
                message.args.push_back({tag, {}});
                break;
            default:
                FAIL("type tag no receiver knows: " << tag);
        }
    }
    REQUIRE(at == packet.size());
    return message;
}

PushTargetSettings osc_target(std::uint16_t port) {
    PushTargetSettings settings;
    settings.type = PushType::osc;
    settings.name = "QLab";
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.address = "/korvane/{status_code}/clock";
    settings.args = {"{game_ms}",        "{shot_running}", "{quarter_time}",
                     "Q{interval_code}", "{live}",         "{shot_ms:3}"};
    return settings;
}

// The custom variables as Companion would hold them after these lines, each line held to the
// documented command.
std::map<std::string, std::string> companion_variables(const std::vector<std::string>& lines) {
    static const std::regex command(R"(CUSTOM-VARIABLE ([A-Za-z0-9_-]+) SET-VALUE ([^\r\n]*))");
    std::map<std::string, std::string> variables;
    for (const std::string& line : lines) {
        std::smatch match;
        INFO(line);
        REQUIRE(std::regex_match(line, match, command));
        variables[match[1]] = match[2];
    }
    return variables;
}

}  // namespace

TEST_CASE("osc: one message per change, numbers as int32, flags as true/false, unknowns as nil") {
    TitleEngineServer receiver = TitleEngineServer::datagrams();
    PushTarget push(osc_target(receiver.port()), kNoLog);

    // Before the clock is known: the numbers and the flag go as nil, never as 0 or false.
    push.publish(reading("10:00", "24", std::nullopt, std::nullopt, std::nullopt, false));
    REQUIRE(receiver.wait_for([](const auto& d) { return d.size() >= 1; }, kWaitMs));
    push.publish(reading("09:59", "24", clock_values(599300, 24000), true, true));
    REQUIRE(receiver.wait_for([](const auto& d) { return d.size() >= 2; }, kWaitMs));
    // Unchanged: nothing goes; then the shot clock alone changes, and the whole message goes.
    push.publish(reading("09:59", "24", clock_values(599300, 24000), true, true));
    push.publish(reading("09:59", "23", clock_values(599300, 23000), true, false));
    REQUIRE(receiver.wait_for([](const auto& d) { return d.size() >= 3; }, kWaitMs));

    const std::vector<std::string> datagrams = receiver.lines();
    REQUIRE(datagrams.size() == 3);
    // The second, byte for byte.
    CHECK(datagrams[1] == std::string("/korvane/33/clock\0\0\0"
                                      ",iTssss\0"
                                      "\x00\x09\x25\x04"
                                      "09:59\0\0\0"
                                      "Q2\0\0"
                                      "true\0\0\0\0"
                                      "24000\0\0\0",
                                      60));
    const std::vector<OscMessage> expected{
        {"/korvane/33/clock",
         {{'N', ""}, {'N', ""}, {'s', "10:00"}, {'s', "Q2"}, {'s', "false"}, {'s', "   "}}},
        {"/korvane/33/clock",
         {{'i', "599300"}, {'T', ""}, {'s', "09:59"}, {'s', "Q2"}, {'s', "true"}, {'s', "24000"}}},
        {"/korvane/33/clock",
         {{'i', "599300"}, {'F', ""}, {'s', "09:59"}, {'s', "Q2"}, {'s', "true"}, {'s', "23000"}}},
    };
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        CAPTURE(i);
        CHECK(read_osc_message(datagrams[i]) == expected[i]);
    }
    CHECK(push.health().sent == 3);
}

TEST_CASE("osc: strings are padded to four bytes, with at least one NUL") {
    TitleEngineServer receiver = TitleEngineServer::datagrams();
    PushTargetSettings settings = osc_target(receiver.port());
    settings.address = "/abc";  // four bytes: four NULs follow
    // Three, four, five and zero bytes.
    settings.args = {"{attack_time}", "{quarter_time}", "a{quarter_time}", "{interval_code}x"};
    PushTarget push(settings, kNoLog);
    PublishedReading r = reading("1234", "123");
    r.reading.interval_code = "";
    push.publish(r);
    REQUIRE(receiver.wait_for([](const auto& d) { return d.size() >= 1; }, kWaitMs));
    CHECK(receiver.lines()[0] == std::string("/abc\0\0\0\0,ssss\0\0\0"
                                             "123\0"
                                             "1234\0\0\0\0"
                                             "a1234\0\0\0"
                                             "x\0\0\0",
                                             40));
    CHECK(read_osc_message(receiver.lines()[0]).args.size() == 4);
}

TEST_CASE("companion: the four variables by default, then only what changed, latest wins") {
    TitleEngineServer companion(nullptr, TitleEngineServer::Manner::never_answer);
    const SettingsExtras extras = nlohmann::ordered_json::parse(
        R"({"push": [{"type": "companion", "name": "Companion", "host": "127.0.0.1", "port": )" +
        std::to_string(companion.port()) + "}]}");
    const PushSettingsRead read = push_settings(extras);
    REQUIRE(read.problems.empty());
    REQUIRE(read.targets.size() == 1);
    PushTarget push(read.targets[0], kNoLog);

    push.publish(reading("09:59", "24", clock_values(599300, 24000), true, true));
    REQUIRE(companion.wait_for([](const auto& l) { return l.size() >= 4; }, kWaitMs));
    CHECK(companion_variables(companion.lines()) ==
          std::map<std::string, std::string>{{"korvane_game", "09:59"},
                                             {"korvane_shot", "24"},
                                             {"korvane_running", "true"},
                                             {"korvane_live", "true"}});
    // The shot clock alone; then the game clock stops and the console goes quiet.
    push.publish(reading("09:59", "23", clock_values(599300, 23000), true, true));
    push.publish(reading("09:58", "22", clock_values(598000, 22000), false, true, false));
    // A slow machine may send the variables of the two readings interleaved: what counts is
    // where each ends.
    const std::map<std::string, std::string> last_values{{"korvane_game", "09:58"},
                                                         {"korvane_shot", "22"},
                                                         {"korvane_running", "false"},
                                                         {"korvane_live", "false"}};
    REQUIRE(companion.wait_for([&](const auto& l) { return companion_variables(l) == last_values; },
                               kWaitMs));
    const std::vector<std::string> lines = companion.lines();
    CHECK(companion_variables(lines) == last_values);
    // Never a variable sent twice with the same value in a row.
    std::map<std::string, std::string> last;
    for (const std::string& line : lines) {
        const auto variables = companion_variables({line});
        const auto& [name, value] = *variables.begin();
        CHECK(last[name] != value);
        last[name] = value;
    }
    // The four, the shot clock alone, then at most the four again.
    CHECK(lines.size() <= 9);
    // Each command ends with a line feed.
    const std::string bytes = companion.bytes();
    CHECK(bytes.ends_with("\n"));
    CHECK(std::count(bytes.begin(), bytes.end(), '\n') == std::ptrdiff_t(lines.size()));
}

TEST_CASE("companion: fields name the variables; the port defaults to Companion's") {
    TitleEngineServer companion(nullptr, TitleEngineServer::Manner::never_answer);
    PushTargetSettings settings;
    settings.type = PushType::companion;
    settings.name = "Companion";
    settings.host = "127.0.0.1";
    settings.port = companion.port();
    settings.fields = {{"game_ms", "court1_ms"}, {"status_code", "court1-status"}};
    PushTarget push(settings, kNoLog);
    push.publish(reading("09:59", "24", clock_values(599300, 24000), true, true));
    REQUIRE(companion.wait_for([](const auto& l) { return l.size() >= 2; }, kWaitMs));
    CHECK(companion_variables(companion.lines()) ==
          std::map<std::string, std::string>{{"court1_ms", "599300"}, {"court1-status", "33"}});
    settings.port = 0;
    CHECK(push_target_port(settings) == 16759);
}

TEST_CASE("osc and companion settings: what is refused, and what is written back") {
    struct Case {
        const char* name;
        std::string member;
        std::string problem;  // empty: usable
    };
    const std::vector<Case> cases{
        {"osc",
         R"({"type": "osc", "name": "o", "host": "h", "port": 53000, "address": "/a", "args": ["{game_ms}"]})",
         ""},
        {"osc without args",
         R"({"type": "osc", "name": "o", "host": "h", "port": 53000, "address": "/a"})", ""},
        {"osc without address", R"({"type": "osc", "name": "o", "host": "h", "port": 53000})",
         "缺少 address"},
        {"osc address not a path",
         R"({"type": "osc", "name": "o", "host": "h", "port": 1, "address": "a"})",
         "address 必须以 / 开头"},
        {"osc bad argument",
         R"({"type": "osc", "name": "o", "host": "h", "port": 1, "address": "/a", "args": ["{nope}"]})",
         "args 第1项无效: 未知的字段 nope"},
        {"osc args not a list",
         R"({"type": "osc", "name": "o", "host": "h", "port": 1, "address": "/a", "args": "{game_ms}"})",
         "成员 args 必须是一个数组"},
        {"osc without port", R"({"type": "osc", "name": "o", "host": "h", "address": "/a"})",
         "缺少 port"},
        {"companion", R"({"type": "companion", "name": "c", "host": "h"})", ""},
        {"companion bad name",
         R"({"type": "companion", "name": "c", "host": "h", "fields": {"quarter_time": "my clock"}})",
         "变量名只能由字母、数字、_ 和 - 组成: my clock"},
        {"companion unknown value",
         R"({"type": "companion", "name": "c", "host": "h", "fields": {"clock": "x"}})",
         "未知的字段 clock"},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.name));
        const PushSettingsRead read =
            push_settings(nlohmann::ordered_json::parse(R"({"push": [)" + c.member + "]}"));
        if (c.problem.empty()) {
            CHECK(read.problems.empty());
            REQUIRE(read.targets.size() == 1);
            // Written back as it was read: a Companion target's default fields stay unwritten.
            SettingsExtras written;
            set_push_settings(written, read.targets);
            CHECK(push_settings(written).targets == read.targets);
            CHECK(written["push"][0].contains("fields") == false);
        } else {
            REQUIRE(read.problems.size() == 1);
            CHECK(read.problems[0].reason == c.problem);
        }
    }
}
