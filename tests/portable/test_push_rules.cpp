// What each kind of title engine is sent and how its answers are read, the line template, the
// slots that decide what is sent again, and the "push" settings member.
#include <doctest/doctest.h>

#include <nlohmann/json.hpp>

#include "publish/push/casparcg_protocol.h"
#include "publish/push/line_template.h"
#include "publish/push/push_slots.h"
#include "publish/push/vmix_protocol.h"
#include "settings/push_settings.h"
#include "settings/settings_document.h"

namespace {

// Only the texts vary between cases. The shot clock's running state is left at its default, which
// the template case expects to render as empty text.
PushValues values(const std::string& quarter, const std::string& attack,
                  const std::string& status = "1") {
    CurrentReading reading;
    reading.quarter_time = quarter;
    reading.attack_time = attack;
    reading.status_code = status;
    reading.interval_code = "0";
    ClockSnapshot clock;
    clock.values = ClockValues{};
    // The milliseconds agree with the usual texts: 431000 ms is 7 min 11 s, shown as 07:11, and
    // 14000 ms is 14 s.
    clock.values->game_ms = 431000;
    clock.values->shot_ms = 14000;
    clock.game_running = true;
    return PushValues(reading, &clock, WallClock::now());
}

PushTargetSettings vmix_target() {
    PushTargetSettings target;
    target.type = PushType::vmix;
    target.name = "vMix";
    target.host = "127.0.0.1";
    target.input = "Score bug";
    // The position in this list is the slot index used by requests: quarter_time is slot 0 and
    // attack_time slot 1. Reordering the fields changes what the vMix case expects.
    target.fields = {{"quarter_time", "GameClock.Text"}, {"attack_time", "ShotClock.Text"}};
    return target;
}

}  // namespace

TEST_CASE("line templates: fixed widths, literal braces, and the errors an operator makes") {
    struct Case {
        const char* line;
        const char* rendered;  // nullptr: refused
        const char* error_part;
    };
    // Padding goes on the left: 14 in a width of 4 gets two spaces, while 07:11 already fills its
    // 5. In the triple-brace row, the outer two braces on each side make one literal brace and the
    // inner one delimits the field.
    const Case cases[] = {
        {"{quarter_time:5}{attack_time:4}\r", "07:11  14\r", ""},
        {"{quarter_time};{attack_time}\n", "07:11;14\n", ""},
        {"GC={game_ms} run={game_running} shot_run=[{shot_running}]",
         "GC=431000 run=true shot_run=[]", ""},
        {"{{{quarter_time}}}", "{07:11}", ""},
        // Too long for its width: whole, never cut to a wrong clock.
        {"[{quarter_time:3}]", "[07:11]", ""},
        {"{quarter}", nullptr, "未知的字段 quarter"},
        {"{quarter_time", nullptr, "没有结束的 }"},
        {"time}", nullptr, "没有对应的 {"},
        {"{quarter_time:0}", nullptr, "宽度"},
        {"{quarter_time:x}", nullptr, "宽度"},
        {"{quarter_time:}", nullptr, "宽度"},
        {"{quarter_time:9999}", nullptr, "宽度"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.line);
        const LineTemplateParse parsed = parse_line_template(c.line);
        // A refused template is judged by its message alone; there is no usable line to render, so
        // the loop moves on.
        if (c.rendered == nullptr) {
            CHECK(parsed.error.find(c.error_part) != std::string::npos);
            continue;
        }
        REQUIRE(parsed.error.empty());
        CHECK(render_line(parsed.line, values("07:11", "14")) == c.rendered);
    }
    // Padding counts characters, not bytes.
    CHECK(render_line(parse_line_template("{status_code:3}|").line, values("1", "2", "暂停")) ==
          " 暂停|");
}

TEST_CASE("vMix: one SetText per field, every parameter percent-encoded; answers read whole") {
    const VmixProtocol vmix("Score bug", vmix_target().fields);
    const std::vector<std::string> texts = vmix.slot_values(values("07:11", "14"));
    CHECK(texts == std::vector<std::string>{"07:11", "14"});
    // Both slots are due, but one SetText names one field, so only the first slot listed goes out.
    // Slot 0 has to wait for a later request.
    const PushRequest first = vmix.request({"7 & 11", "1=4"}, {1, 0});
    CHECK(first.bytes ==
          "FUNCTION SetText Input=Score%20bug&SelectedName=ShotClock.Text&Value=1%3D4\r\n");
    // The slot's text is recorded as it was before encoding, so it can be compared with the newest
    // reading when the request is settled.
    CHECK(first.slot_texts == std::vector<std::pair<std::size_t, std::string>>{{1, "1=4"}});
    // Encoding works on UTF-8 bytes, so each Chinese character becomes three escapes. A space
    // becomes %20 and not a plus sign.
    CHECK(vmix_url_encoded("7 & 11 暂停") == "7%20%26%2011%20%E6%9A%82%E5%81%9C");

    struct Case {
        std::string received;
        bool whole;
        bool ok;
        std::string text;
        std::string left;
    };
    // The received text may hold less or more than one answer. In the XML rows, the 7 counts the
    // bytes of <vmix/>, which has no line end of its own, so the next answer follows directly.
    // With only <vmi received, even the length line has to stay in the buffer.
    const Case cases[] = {
        {"FUNCTION OK Completed\r\n", true, true, "FUNCTION OK Completed", ""},
        {"FUNCTION ER Input not found\r\nFUNC", true, false, "FUNCTION ER Input not found", "FUNC"},
        {"FUNCTION OK Comp", false, false, "", "FUNCTION OK Comp"},
        // The answer to XML: a length, then that many bytes.
        {"XML 7\r\n<vmix/>FUNCTION OK\r\n", true, true, "XML 7", "FUNCTION OK\r\n"},
        {"XML 7\r\n<vmi", false, false, "", "XML 7\r\n<vmi"},
    };
    for (const Case& c : cases) {
        CAPTURE(c.received);
        // take_reply removes what it reads from the string it is given, so each row works on a
        // copy.
        std::string received = c.received;
        const std::optional<PushReply> reply = vmix.take_reply(received);
        REQUIRE(reply.has_value() == c.whole);
        if (reply) {
            CHECK(reply->ok == c.ok);
            CHECK(reply->text == c.text);
        }
        // An incomplete answer must leave the buffer untouched, so that later bytes can complete
        // it; a whole one must take exactly its own bytes and nothing of the next.
        CHECK(received == c.left);
    }
}

TEST_CASE("CasparCG: the changed fields in one UPDATE, escaped for XML and then for AMCP") {
    PushTargetSettings target;
    target.type = PushType::casparcg;
    target.channel = 2;
    target.layer = 20;
    target.cg_layer = 1;
    target.fields = {{"quarter_time", "f0"}, {"attack_time", "f1"}};
    const CasparcgProtocol xml(target);
    // The order of the two escapes matters. XML first turns the quote in the value into &quot;,
    // then AMCP doubles the backslash and puts one before each quote of the markup. The other way
    // round, the value's quote would keep a stray backslash in front of its &quot;.
    CHECK(xml.request({"07:11", "a\"b\\c<&>"}, {0, 1}).bytes ==
          "CG 2-20 UPDATE 1 \"<templateData><componentData id=\\\"f0\\\"><data id=\\\"text\\\" "
          "value=\\\"07:11\\\"/></componentData><componentData id=\\\"f1\\\"><data "
          "id=\\\"text\\\" value=\\\"a&quot;b\\\\c&lt;&amp;&gt;\\\"/></componentData>"
          "</templateData>\"\r\n");
    target.data = "json";
    const CasparcgProtocol json(target);
    // The quote is escaped twice: JSON makes a"b into a\"b, then AMCP escapes both the backslash
    // and the quote, giving a\\\"b on the wire. Only slot 1 is due, so f0 is absent from the
    // object.
    const PushRequest one = json.request({"07:11", "a\"b"}, {1});
    CHECK(one.bytes == "CG 2-20 UPDATE 1 \"{\\\"f1\\\":\\\"a\\\\\\\"b\\\"}\"\r\n");
    CHECK(one.slot_texts == std::vector<std::pair<std::size_t, std::string>>{{1, "a\"b"}});

    struct Case {
        std::string received;
        bool whole;
        bool ok;
        std::string left;
    };
    // The code decides where an answer ends: 202 and 404 end with their own line, 201 takes one
    // more line, and 200 runs on to an empty line. A line without a code is consumed as a failed
    // answer, so it cannot block those behind it.
    const Case cases[] = {
        {"202 CG OK\r\n", true, true, ""},
        {"404 CG ERROR\r\n202", true, false, "202"},
        {"201 VERSION OK\r\n2.3.3 LTS\r\n", true, true, ""},
        {"201 VERSION OK\r\n2.3", false, false, "201 VERSION OK\r\n2.3"},
        {"200 INFO OK\r\n1 a\r\n2 b\r\n\r\nx", true, true, "x"},
        {"200 INFO OK\r\n1 a\r\n", false, false, "200 INFO OK\r\n1 a\r\n"},
        {"garbage\r\n", true, false, ""},
    };
    for (const Case& c : cases) {
        CAPTURE(c.received);
        std::string received = c.received;
        const std::optional<PushReply> reply = xml.take_reply(received);
        REQUIRE(reply.has_value() == c.whole);
        if (reply)
            CHECK(reply->ok == c.ok);
        CHECK(received == c.left);
    }
}

TEST_CASE("slots: a text goes out when it changes, once taken; everything again when forgotten") {
    PushSlots slots;
    CHECK(slots.changed().empty());  // nothing before the first reading
    slots.set_newest({"07:11", "14"});
    CHECK(slots.changed() == std::vector<std::size_t>{0, 1});
    // Slot 0 is settled with the text it still holds, so it is no longer due. Slot 1 was not in
    // this request and stays due.
    slots.settled({"", {{0, "07:11"}}});
    CHECK(slots.changed() == std::vector<std::size_t>{1});
    // A newer reading before the shot clock went out: the newest text is what goes.
    slots.set_newest({"07:11", "13"});
    CHECK(slots.changed() == std::vector<std::size_t>{1});
    // A request that carried an older text leaves the slot to send again.
    slots.settled({"", {{1, "14"}}});
    CHECK(slots.changed() == std::vector<std::size_t>{1});
    slots.settled({"", {{1, "13"}}});
    CHECK(slots.changed().empty());
    // Forgetting drops what the target is known to have, not the newest texts, so both slots are
    // due again without a new reading.
    slots.forget();
    CHECK(slots.changed() == std::vector<std::size_t>{0, 1});
    // The turn passes on: after slot 0 was taken, slot 1 goes first even when 0 is due again
    // (a target that closes after each answer still gets every field).
    slots.settled({"", {{0, "07:11"}}});
    // Slot 1 is still due from the forget above, although its text stays 13; slot 0 is due because
    // 07:11 became 07:10.
    slots.set_newest({"07:10", "13"});
    CHECK(slots.changed() == std::vector<std::size_t>{1, 0});
}

TEST_CASE("the push member: usable targets run, each unusable one is named with its reason") {
    // Of the twelve entries, the first three are usable and the other nine each break one rule.
    // Inside the raw string, \r is two characters that the JSON parser turns into a carriage
    // return.
    const SettingsExtras extras = SettingsExtras::parse(R"({"push": [
        {"type": "vmix", "name": "vMix", "host": "10.0.0.30", "input": "Scorebug",
         "fields": {"quarter_time": "GameClock.Text", "attack_time": "ShotClock.Text"}},
        {"type": "casparcg", "name": "Caspar", "host": "10.0.0.31", "channel": 1, "layer": 20,
         "cg_layer": 1, "data": "json", "fields": {"quarter_time": "f0"}},
        {"type": "tcp", "name": "XPression", "host": "10.0.0.32", "port": 7795,
         "line": "{quarter_time:5}{attack_time:4}\r"},
        {"type": "udp", "name": "Ticker", "host": "10.0.0.33", "port": 9000, "line": "{nope}"},
        {"type": "smoke-signal", "name": "Roof"},
        {"type": "vmix", "name": "No input", "host": "h", "fields": {"quarter_time": "x"}},
        {"type": "vmix", "host": "h", "input": "1", "fields": {"quarter_time": "x"}},
        {"type": "tcp", "name": "Port", "host": "h", "port": 70000, "line": "x"},
        {"type": "casparcg", "name": "Data", "host": "h", "data": "yaml", "fields": {"attack_time": "f1"}},
        {"type": "vmix", "name": "Field", "host": "h", "input": "1", "fields": {"clock": "x"}},
        {"type": "tcp", "name": "Typed", "host": "h", "port": "7795", "line": "x"},
        "vmix"
    ]})");
    const PushSettingsRead read = push_settings(extras);
    REQUIRE(read.targets.size() == 3);
    CHECK(read.targets[0].name == "vMix");
    // The entry gives no port, so the one for its type applies: 8099 for vMix here and 5250 for
    // CasparCG below.
    CHECK(push_target_port(read.targets[0]) == 8099);
    CHECK(read.targets[0].fields == std::vector<PushField>{{"quarter_time", "GameClock.Text"},
                                                           {"attack_time", "ShotClock.Text"}});
    CHECK(push_target_port(read.targets[1]) == 5250);
    CHECK(read.targets[1].data == "json");
    CHECK(read.targets[2].line == "{quarter_time:5}{attack_time:4}\r");
    std::vector<std::string> problems;
    for (const PushSettingsProblem& p : read.problems)
        problems.push_back(p.name + ": " + p.reason);
    // Problems come in the order of the entries. One without a usable name is labelled by its
    // position counted from 1, so the nameless vMix entry is 第7项 and the bare string at the end
    // 第12项.
    CHECK(problems == std::vector<std::string>{
                          "Ticker: line 无效: 未知的字段 nope",
                          "Roof: 未知的类型 smoke-signal",
                          "No input: 缺少 input",
                          "第7项: 缺少 name",
                          "Port: 端口超出范围: 70000",
                          "Data: data 只能是 xml 或 json: yaml",
                          "Field: 未知的字段 clock",
                          "Typed: 成员 port 类型错误",
                          "第12项: 必须是一个对象",
                      });
}

TEST_CASE("the push member is written back as read, and not at all without targets") {
    SettingsExtras extras =
        SettingsExtras::parse(R"({"mqtt": {"enabled": true, "url": "mqtt://b"}})");
    // The unrelated mqtt member has to survive each write unchanged, and an empty target list must
    // not add an empty push array.
    const std::string before = extras.dump();
    set_push_settings(extras, {});
    CHECK(extras.dump() == before);

    PushTargetSettings tcp;
    tcp.type = PushType::tcp;
    tcp.name = "XPression";
    tcp.host = "10.0.0.32";
    tcp.port = 7795;
    tcp.line = "{quarter_time:5}\r";
    std::vector<PushTargetSettings> targets{vmix_target(), tcp};
    targets[0].enabled = false;
    set_push_settings(extras, targets);
    // Members left at their defaults are omitted: the vMix entry shows no port and the tcp entry
    // no enabled.
    CHECK(
        extras["push"].dump() ==
        R"([{"type":"vmix","name":"vMix","enabled":false,"host":"127.0.0.1","input":"Score bug",)"
        R"("fields":{"quarter_time":"GameClock.Text","attack_time":"ShotClock.Text"}},)"
        R"({"type":"tcp","name":"XPression","host":"10.0.0.32","port":7795,"line":"{quarter_time:5}\r"}])");
    const PushSettingsRead read = push_settings(extras);
    CHECK(read.problems.empty());
    // The disabled target is read back too: enabled is a setting of a usable target, not a reason
    // to drop it.
    CHECK(read.targets == targets);
    // Writing an empty list removes the existing push member, which brings the document back to
    // its first text.
    set_push_settings(extras, {});
    CHECK(extras.dump() == before);
}
