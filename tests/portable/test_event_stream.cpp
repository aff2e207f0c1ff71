// /api/events on the real service over real sockets on 127.0.0.1: the stream's head and events,
// their order and ids, the bound on streams, a client that stops reading, the keep-alive and
// the stop.
#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "publish/http/event_stream_answer.h"
#include "publish/http/http_service.h"
#include "publish/http/stream_admission.h"
#include "publish/http/time_event_feed.h"
#include "support/http_answer_mask.h"
#include "support/loopback_client.h"

namespace {

constexpr int kWaitMs = 10000;

const std::string kStreamHead =
    "HTTP/1.0 200 OK\r\nServer: Korvane/2.0.4\r\nDate: *\r\n"
    "Content-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-cache\r\n"
    "Access-Control-Allow-Origin: *\r\n\r\n";
const std::string kTimeOk =
    "HTTP/1.0 200 OK\r\nServer: Korvane/2.0.4\r\nDate: *\r\n"
    "Content-type: application/json\r\nAccess-Control-Allow-Origin: *\r\n\r\n"
    R"({"data":[{"timestamp":"2026-12-15 13:50:57","quarter_time":"00:00","attack_time":"24",)"
    R"("status_code":"","interval_code":""}]})";

struct Event {
    std::string name;
    std::uint64_t id = 0;
    std::string data;
};

// The complete events of one name after the head, comments left out; by default the time events,
// as a listener for them sees them. An empty name: every event.
std::vector<Event> events_in(std::string_view text, std::string_view name = "time") {
    std::vector<Event> events;
    const std::size_t head_end = text.find("\r\n\r\n");
    if (head_end == std::string_view::npos)
        return events;
    text.remove_prefix(head_end + 4);
    for (std::size_t end; (end = text.find("\n\n")) != std::string_view::npos;
         text.remove_prefix(end + 2)) {
        Event event;
        std::string_view block = text.substr(0, end + 1);
        bool any = false;
        for (std::size_t eol; (eol = block.find('\n')) != std::string_view::npos;
             block.remove_prefix(eol + 1)) {
            const std::string_view line = block.substr(0, eol);
            if (line.starts_with("event: "))
                event.name = line.substr(7), any = true;
            else if (line.starts_with("id: "))
                event.id = std::stoull(std::string(line.substr(4))), any = true;
            else if (line.starts_with("data: "))
                event.data = line.substr(6), any = true;
        }
        if (any && (name.empty() || event.name == name))
            events.push_back(event);
    }
    return events;
}

std::string mask_timestamp(const std::string& body) {
    static const std::regex stamp(R"("timestamp":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")");
    return std::regex_replace(body, stamp, R"("timestamp":"*")");
}

// The /api/time body of a reading, its timestamp masked.
std::string body_of(const std::string& quarter, const std::string& attack) {
    return R"({"data":[{"timestamp":"*","quarter_time":")" + quarter + R"(","attack_time":")" +
           attack + R"(","status_code":"33","interval_code":"0"}]})";
}

PublishedReading reading(std::uint64_t sequence) {
    PublishedReading published;
    published.sequence = sequence;
    published.reading.quarter_time = std::to_string(10 + sequence % 50) + ":00";
    published.reading.attack_time = std::to_string(sequence % 24);
    published.reading.status_code = "33";
    published.reading.interval_code = "0";
    return published;
}

// The service with an event feed and the stream's route, on a port the system picks.
struct Service {
    std::mutex mutex;
    std::vector<std::string> log;
    std::shared_ptr<TimeEventFeed> feed = std::make_shared<TimeEventFeed>();
    HttpService service;

    explicit Service(HttpServiceConfig config = {})
        : service(
              with_feed(config, feed),
              [] {
                  return OutputRecord{"2026-12-15 13:50:57", "00:00", "24", "", ""};
              },
              [this](std::string_view line) {
                  std::lock_guard lock(mutex);
                  log.emplace_back(line);
              }) {}

    static HttpServiceConfig with_feed(HttpServiceConfig config,
                                       std::shared_ptr<TimeEventFeed> feed) {
        config.port = 0;
        config.backlog = 128;
        config.events = std::move(feed);
        config.routes.push_back({"/api/events", event_stream_answer});
        return config;
    }

    std::uint16_t start() {
        service.listen();
        service.start();
        return service.port();
    }

    bool logged(const std::string& line) {
        std::lock_guard lock(mutex);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

// A client of the stream that has asked for it.
std::unique_ptr<LoopbackClient> open_stream(std::uint16_t port, int receive_buffer_bytes = 0) {
    auto client = std::make_unique<LoopbackClient>(port, receive_buffer_bytes);
    client->send_all("GET /api/events HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n");
    return client;
}

auto has_events(std::size_t count) {
    return [count](std::string_view text) { return events_in(text).size() >= count; };
}

auto has_event_id(std::uint64_t id) {
    return [id](std::string_view text) {
        const auto events = events_in(text);
        return !events.empty() && events.back().id >= id;
    };
}

}  // namespace

TEST_CASE("a stream opens with the current reading, then gets every reading in order") {
    Service s;
    const std::uint16_t port = s.start();
    auto before_any = open_stream(port);
    const std::string& first = before_any->read_until(has_events(1), kWaitMs);
    CHECK(mask_date(first.substr(0, first.find("\r\n\r\n") + 4)) == kStreamHead);
    REQUIRE(events_in(first).size() == 1);
    // Nothing published yet: the reading the service starts with, under 0.
    CHECK(events_in(first)[0].id == 0);
    CHECK(mask_timestamp(events_in(first)[0].data) ==
          R"({"data":[{"timestamp":"*","quarter_time":"00:00","attack_time":"24",)"
          R"("status_code":"","interval_code":""}]})");

    s.feed->publish(reading(7));
    auto a = open_stream(port);
    auto b = open_stream(port);
    REQUIRE(events_in(a->read_until(has_events(1), kWaitMs)).size() == 1);
    REQUIRE(events_in(b->read_until(has_events(1), kWaitMs)).size() == 1);
    for (std::uint64_t sequence = 8; sequence <= 57; ++sequence)
        s.feed->publish(reading(sequence));

    for (LoopbackClient* client : {a.get(), b.get()}) {
        const auto events = events_in(client->read_until(has_events(51), kWaitMs));
        REQUIRE(events.size() == 51);
        for (std::size_t i = 0; i < events.size(); ++i) {
            const PublishedReading expected = reading(7 + i);
            CAPTURE(i);
            CHECK(events[i].name == "time");
            CHECK(events[i].id == expected.sequence);
            CHECK(mask_timestamp(events[i].data) ==
                  body_of(expected.reading.quarter_time, expected.reading.attack_time));
        }
    }
    // The first stream had the same readings after its opening one.
    const auto early = events_in(before_any->read_until(has_events(52), kWaitMs));
    REQUIRE(early.size() == 52);
    CHECK(early[1].id == 7);
    CHECK(early.back().id == 57);
}

TEST_CASE("clock and game events ride beside the time events, which stay as they were") {
    Service s;
    const std::uint16_t port = s.start();
    auto client = open_stream(port);
    const auto opening = events_in(client->read_until(has_events(1), kWaitMs), "");
    REQUIRE(opening.size() == 2);
    // A new stream learns the clock at once: none yet, and not live.
    CHECK(opening[1].name == "clock");
    CHECK(opening[1].data.starts_with(R"({"seq":0,"received":null,"age_ms":null,"live":false,)"));

    PublishedReading published = reading(3);
    auto update = std::make_shared<ClockUpdate>();
    update->clock.seq = 3;
    update->clock.values = ClockValues{599300, 24000, "09:59", "24", true, 33, 0};
    update->clock.received = FrameArrival::now();
    update->clock.live = true;
    update->events = {GameEvent::live, GameEvent::shot_reset};
    published.clock = update;
    s.feed->publish(published);
    auto stale = std::make_shared<ClockUpdate>(*update);
    stale->clock.live = false;
    stale->events = {GameEvent::stale};
    s.feed->publish_clock(stale);
    s.feed->publish(reading(4));

    const auto events = events_in(
        client->read_until([](std::string_view t) { return events_in(t).size() >= 3; }, kWaitMs),
        "");
    std::vector<std::string> names;
    for (const Event& event : events)
        names.push_back(event.name);
    CHECK(names == std::vector<std::string>{"time", "clock", "time", "clock", "game", "game",
                                            "clock", "game", "time"});
    // Only the time events carry an id: a reconnecting client resumes from those.
    for (const Event& event : events)
        CHECK((event.id != 0) == (event.name == "time" && &event != &events[0]));
    CHECK(events[3].data.starts_with(R"({"seq":3,"received":")"));
    CHECK(events[3].data.find(R"("live":true,"game":{"ms":599300,"text":"09:59",)") !=
          std::string::npos);
    CHECK(events[4].data.starts_with(R"({"type":"live","seq":3,"received":")"));
    CHECK(events[5].data.starts_with(R"({"type":"shot_reset","seq":3,"received":")"));
    CHECK(events[5].data.ends_with(R"(","game_ms":599300,"shot_ms":24000})"));
    CHECK(events[6].data.find(R"("live":false)") != std::string::npos);
    CHECK(events[7].data.starts_with(R"({"type":"stale","seq":3,)"));
    // The time events are the /api/time bodies, as before.
    CHECK(mask_timestamp(events[2].data) == body_of("13:00", "3"));
    CHECK(mask_timestamp(events[8].data) == body_of("14:00", "4"));
}

TEST_CASE("other methods and targets answer as on every path") {
    Service s;
    const std::uint16_t port = s.start();
    const std::string json_head =
        "Server: Korvane/2.0.4\r\nDate: *\r\nContent-type: application/json\r\n\r\n";
    struct Case {
        const char* request;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"HEAD /api/events HTTP/1.1\r\n\r\n", "HTTP/1.0 501 Not Implemented\r\n" + json_head},
        {"POST /api/events HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}",
         "HTTP/1.0 501 Not Implemented\r\n" + json_head + R"({"error": "Not Implemented"})"},
        {"GET /api/events/ HTTP/1.1\r\n\r\n",
         "HTTP/1.0 404 Not Found\r\n" + json_head + R"({"error": "Not Found"})"},
        {"GET /api/events?last=3 HTTP/1.1\r\n\r\n",
         "HTTP/1.0 404 Not Found\r\n" + json_head + R"({"error": "Not Found"})"},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.request));
        bool closed = false;
        CHECK(mask_date(http_exchange(port, c.request, &closed)) == c.expected);
        CHECK(closed);
    }
}

// A stream from `source_host` (127.0.0.x) that has got its opening event.
std::unique_ptr<LoopbackClient> opened_stream(std::uint16_t port, std::uint32_t source_host) {
    auto client = std::make_unique<LoopbackClient>(port, 0, source_host);
    client->send_all("GET /api/events HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n");
    return client;
}

constexpr std::uint32_t kLoopback = 0x7F000001;

TEST_CASE("the 17th stream from one address is refused while its 16 are open") {
    Service s;
    const std::uint16_t port = s.start();
    std::vector<std::unique_ptr<LoopbackClient>> streams;
    for (int i = 0; i < 16; ++i) {
        streams.push_back(open_stream(port));
        REQUIRE(events_in(streams.back()->read_until(has_events(1), kWaitMs)).size() == 1);
    }
    bool closed = false;
    CHECK(mask_date(http_exchange(port, "GET /api/events HTTP/1.0\r\n\r\n", &closed)) ==
          "HTTP/1.0 503 Service Unavailable\r\nServer: Korvane/2.0.4\r\nDate: *\r\n"
          "Content-type: application/json\r\n\r\n"
          R"x({"error": "Too many event streams from 127.0.0.1 (16 at most)"})x");
    CHECK(closed);
    CHECK(mask_date(http_get(port, "/api/time")) == kTimeOk);
    // Another address still gets one, and the 16 keep theirs.
    auto other = opened_stream(port, kLoopback + 1);
    CHECK(events_in(other->read_until(has_events(1), kWaitMs)).size() == 1);
    for (auto& stream : streams)
        CHECK(stream->still_open());

    // A stream that ends makes room: the next request is a stream again once the service has
    // seen the end.
    streams.front()->close();
    bool reopened = false;
    for (int attempt = 0; attempt < 100 && !reopened; ++attempt) {
        auto next = open_stream(port);
        const std::string& text = next->read_until(
            [](std::string_view t) { return !events_in(t).empty() || t.find("503") != t.npos; },
            kWaitMs);
        reopened = text.starts_with("HTTP/1.0 200 OK");
        if (reopened)
            streams.front() = std::move(next);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    CHECK(reopened);
}

// All 64 taken by five addresses: a sixth gets a stream each time, and the one that goes is the
// oldest of the busiest address, never one of an address with fewer.
TEST_CASE("when all streams are taken, the busiest address gives up its oldest") {
    Service s;
    const std::uint16_t port = s.start();
    struct Open {
        std::uint32_t host;
        std::unique_ptr<LoopbackClient> client;
    };
    std::vector<Open> open;
    // 127.0.0.2, .3 and .4 hold 16 each, .5 ten and .6 six: 64 in all, in that order.
    for (const auto& [host, count] :
         std::vector<std::pair<std::uint32_t, int>>{{kLoopback + 1, 16},
                                                    {kLoopback + 2, 16},
                                                    {kLoopback + 3, 16},
                                                    {kLoopback + 4, 10},
                                                    {kLoopback + 5, 6}}) {
        for (int i = 0; i < count; ++i) {
            open.push_back({host, opened_stream(port, host)});
            REQUIRE(events_in(open.back().client->read_until(has_events(1), kWaitMs)).size() == 1);
        }
    }
    const auto first_of = [&](std::uint32_t host) {
        return std::find_if(open.begin(), open.end(),
                            [&](const Open& o) { return o.host == host; });
    };
    // The three busiest tie: the oldest stream among them goes (.2's), then .3's and .4's,
    // then .2's second, as their shares even out.
    const std::vector<std::uint32_t> dropped{kLoopback + 1, kLoopback + 2, kLoopback + 3,
                                             kLoopback + 1};
    std::vector<std::unique_ptr<LoopbackClient>> newcomers;
    for (const std::uint32_t host : dropped) {
        CAPTURE(host);
        newcomers.push_back(opened_stream(port, kLoopback + 6));
        CHECK(events_in(newcomers.back()->read_until(has_events(1), kWaitMs)).size() == 1);
        const auto victim = first_of(host);
        REQUIRE(victim != open.end());
        bool closed = false;
        victim->client->read_to_close(&closed);
        CHECK(closed);
        open.erase(victim);
        for (Open& o : open)
            CHECK(o.client->still_open());
    }
    CHECK(mask_date(http_get(port, "/api/time")) == kTimeOk);
}

TEST_CASE("stream admission") {
    struct Case {
        const char* name;
        std::vector<std::string> open;
        std::string client;
        StreamAdmission::Outcome outcome;
        std::size_t drop_index;
    };
    using O = StreamAdmission::Outcome;
    const std::vector<Case> cases{
        {"room", {"a", "b"}, "c", O::open, 0},
        {"own share full, room left", {"a", "a", "a", "b"}, "a", O::refused, 0},
        {"full: busiest gives its oldest",
         {"b", "a", "a", "b", "a"},
         "c",
         O::open_after_dropping,
         1},
        {"full: equal busiest, oldest first",
         {"b", "a", "a", "b", "c"},
         "d",
         O::open_after_dropping,
         0},
        {"full: newcomer among the busiest gives its own",
         {"b", "a", "a", "b", "c"},
         "a",
         O::open_after_dropping,
         1},
        {"full: newcomer at its share", {"a", "a", "a", "b", "b"}, "a", O::refused, 0},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.name));
        const StreamAdmission admission = admit_stream(c.open, c.client, 5, 3);
        CHECK(admission.outcome == c.outcome);
        if (c.outcome == O::open_after_dropping)
            CHECK(admission.drop_index == c.drop_index);
    }
}

// A client that asked for the stream and never reads: once its socket is full the service keeps
// only the newest event for it, and two seconds after it last took anything it is closed. Polls and
// a reading stream are served all along.
TEST_CASE("a client that stops reading is dropped; polls and other streams go on") {
    Service s;
    const std::uint16_t port = s.start();
    auto stuck = open_stream(port, 1);
    auto reader = open_stream(port);
    REQUIRE(events_in(reader->read_until(has_events(1), kWaitMs)).size() == 1);

    // Events keep coming, as from a console, until the client is dropped.
    std::atomic<bool> done = false;
    std::atomic<std::uint64_t> last = 0;
    std::thread publisher([&] {
        for (std::uint64_t sequence = 1; !done && sequence < 1'000'000; ++sequence) {
            s.feed->publish(reading(sequence));
            last = sequence;
            if (sequence % 10 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    int polls = 0;
    while (!s.logged("事件流客户端未读取数据，已断开") &&
           std::chrono::steady_clock::now() < give_up) {
        CHECK(mask_date(http_get(port, "/api/time")) == kTimeOk);
        ++polls;
        reader->read_until([](std::string_view) { return false; }, 10);
    }
    done = true;
    publisher.join();
    CHECK(polls > 0);
    CHECK(s.logged("事件流客户端未读取数据，已断开"));

    const std::uint64_t kLast = last;
    const auto events = events_in(reader->read_until(has_event_id(kLast), kWaitMs));
    REQUIRE(!events.empty());
    CHECK(events.back().id == kLast);
    for (std::size_t i = 1; i < events.size(); ++i)
        CHECK(events[i].id > events[i - 1].id);

    bool closed = false;
    stuck->read_to_close(&closed);
    CHECK(closed);
}

// A client that reads, but slower than the events come: once the buffers between are full its
// bytes wait all along (a stall that lasted from then on closed it after about 5 s here), yet it
// takes some every moment, so it keeps its stream; beside it, one that takes nothing is closed.
TEST_CASE("a slow reader keeps its stream; one that takes nothing is dropped") {
    constexpr auto kLimit = std::chrono::milliseconds(1000);
    Service s(HttpServiceConfig{.stream_stall_limit = kLimit});
    const std::uint16_t port = s.start();
    auto slow = open_stream(port, 1);
    auto silent = open_stream(port, 1);
    REQUIRE(events_in(slow->read_until(has_events(1), kWaitMs)).size() == 1);

    // About 40 KB a second of events against 4 KB a second read.
    std::atomic<bool> done = false;
    std::thread publisher([&] {
        for (std::uint64_t sequence = 1; !done && sequence < 100'000; ++sequence) {
            s.feed->publish(reading(sequence));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    bool open = true;
    const auto until = std::chrono::steady_clock::now() + 8 * kLimit;
    while (open && std::chrono::steady_clock::now() < until) {
        open = slow->take_at_most(400);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    done = true;
    publisher.join();
    CHECK(open);
    CHECK(slow->still_open());
    CHECK(s.logged("事件流客户端未读取数据，已断开"));
    bool closed = false;
    silent->read_to_close(&closed);
    CHECK(closed);
}

TEST_CASE("a silent stream gets a keep-alive comment") {
    Service s(HttpServiceConfig{.keep_alive_period = std::chrono::milliseconds(300)});
    const std::uint16_t port = s.start();
    auto client = open_stream(port);
    const std::string& text = client->read_until(
        [](std::string_view t) { return t.find(": keep-alive\n\n") != t.npos; }, kWaitMs);
    REQUIRE(events_in(text).size() == 1);
    // The comment follows the opening event, whole.
    CHECK(text.ends_with("\n\n: keep-alive\n\n"));
}

TEST_CASE("stopping the service closes every stream") {
    Service s;
    const std::uint16_t port = s.start();
    std::vector<std::unique_ptr<LoopbackClient>> streams;
    for (int i = 0; i < 3; ++i) {
        streams.push_back(open_stream(port));
        REQUIRE(events_in(streams.back()->read_until(has_events(1), kWaitMs)).size() == 1);
    }
    s.service.stop();
    for (auto& stream : streams) {
        bool closed = false;
        stream->read_to_close(&closed);
        CHECK(closed);
    }
    CHECK(refuses_connections(port));
}

// Until the first stream opens, and again after the last one closed, a reading costs the feed no
// rendering and the service thread no wake-up; a stream that opens then starts from the current
// reading all the same.
TEST_CASE("with no stream open the feed renders nothing and wakes nobody") {
    Service s;
    const std::uint16_t port = s.start();
    const auto publish_quietly = [&](std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t sequence = from; sequence <= to; ++sequence) {
            PublishedReading published = reading(sequence);
            auto update = std::make_shared<ClockUpdate>();
            update->clock.seq = sequence;
            published.clock = update;
            s.feed->publish(published);
            s.feed->publish_clock(update);
        }
        CHECK(s.feed->rendered() == 0);
        CHECK(s.feed->wake_ups() == 0);
    };
    publish_quietly(1, 50);
    CHECK(mask_date(http_get(port, "/api/time")) == kTimeOk);

    auto client = open_stream(port);
    auto events = events_in(client->read_until(has_events(1), kWaitMs));
    REQUIRE(events.size() == 1);
    CHECK(events[0].id == 50);
    CHECK(mask_timestamp(events[0].data) == body_of("10:00", "2"));
    s.feed->publish(reading(51));
    events = events_in(client->read_until(has_events(2), kWaitMs));
    REQUIRE(events.size() == 2);
    CHECK(events[1].id == 51);
    CHECK(s.feed->rendered() == 1);
    CHECK(s.feed->wake_ups() == 1);

    // The service notices the client leave, and the feed goes quiet again.
    client->close();
    for (int i = 0; i < kWaitMs && s.feed->open_streams() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    REQUIRE(s.feed->open_streams() == 0);
    const std::uint64_t rendered = s.feed->rendered();
    const std::uint64_t wake_ups = s.feed->wake_ups();
    for (std::uint64_t sequence = 52; sequence <= 80; ++sequence)
        s.feed->publish(reading(sequence));
    CHECK(s.feed->rendered() == rendered);
    CHECK(s.feed->wake_ups() == wake_ups);

    auto later = open_stream(port);
    events = events_in(later->read_until(has_events(1), kWaitMs));
    REQUIRE(events.size() == 1);
    CHECK(events[0].id == 80);
    CHECK(mask_timestamp(events[0].data) == body_of("40:00", "8"));
}

// Streams opening while readings keep coming: each opens with one reading and goes on with the
// very next, whether the feed was quiet or rendering when it opened.
TEST_CASE("a stream opened while readings come misses none after its first") {
    Service s;
    const std::uint16_t port = s.start();
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> published{0};
    std::thread publisher([&] {
        for (std::uint64_t sequence = 1; !stop && sequence < 1'000'000; ++sequence) {
            s.feed->publish(reading(sequence));
            published = sequence;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    const auto published_more = [&](std::uint64_t count) {
        const std::uint64_t until = published + count;
        for (int i = 0; i < kWaitMs && published < until; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 4; ++i) {
        published_more(100);
        clients.push_back(open_stream(port));
        // Its first event is in (a slow reader may find the next one with it).
        REQUIRE(events_in(clients.back()->read_until(has_events(1), kWaitMs)).size() >= 1);
        if (i == 0) {
            // The only stream leaves again: the next one opens while the feed is quiet.
            clients.back()->close();
            for (int k = 0; k < kWaitMs && s.feed->open_streams() > 0; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            REQUIRE(s.feed->open_streams() == 0);
            clients.pop_back();
        }
    }
    published_more(100);
    stop = true;
    publisher.join();
    const std::uint64_t last = published;
    for (auto& client : clients) {
        const auto events = events_in(client->read_until(has_event_id(last), kWaitMs));
        REQUIRE(events.size() >= 2);
        CAPTURE(events[0].id);
        CHECK(events[1].id == events[0].id + 1);
        CHECK(events.back().id == last);
        for (std::size_t i = 1; i < events.size(); ++i)
            CHECK(events[i].id > events[i - 1].id);
    }
}
