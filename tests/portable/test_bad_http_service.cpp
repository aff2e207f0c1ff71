// The running service under the bad-input suite's hostile requests (bad_http_requests.h, the
// same table as the whole program's suite): each gets its HTTP error or is simply let go, and
// the service keeps answering polls with the same reading. Run under Wine as well.
#include <doctest/doctest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "bad_http_requests.h"
#include "publish/http/http_service.h"
#include "support/http_answer_mask.h"
#include "support/loopback_client.h"

namespace {

const OutputRecord kRecord{"2026-12-15 13:50:57", "59:09", "24", "33", "0"};
const std::string kPollAnswer =
    "HTTP/1.0 200 OK\r\nServer: Korvane/2.0.4\r\nDate: *\r\n"
    "Content-type: application/json\r\nAccess-Control-Allow-Origin: *\r\n\r\n"
    R"({"data":[{"timestamp":"2026-12-15 13:50:57","quarter_time":"59:09","attack_time":"24",)"
    R"("status_code":"33","interval_code":"0"}]})";

// One service for the whole suite: every bad request goes to the same running service.
struct RunningService {
    std::mutex mutex;
    std::vector<std::string> log;
    std::atomic<bool> failed{false};
    HttpService service{HttpServiceConfig{.port = 0}, [] { return kRecord; },
                        [this](std::string_view line) {
                            std::lock_guard lock(mutex);
                            log.emplace_back(line);
                        },
                        [this] { failed = true; }};
    std::uint16_t port = 0;

    RunningService() {
        service.listen();
        service.start();
        port = service.port();
    }

    // The service still answers an ordinary poll, its loop has not failed, and no connection
    // ended in an error of its own.
    void check_still_publishing() {
        CHECK(mask_date(http_exchange(port, "GET /api/time HTTP/1.1\r\nHost: x\r\n\r\n")) ==
              kPollAnswer);
        CHECK_FALSE(failed);
        std::lock_guard lock(mutex);
        for (const std::string& line : log) {
            CAPTURE(line);
            CHECK(line.find("处理连接时出错") == std::string::npos);
        }
    }
};

RunningService& running() {
    static RunningService service;
    return service;
}

}  // namespace

TEST_CASE("bad requests get an HTTP error") {
    RunningService& s = running();
    for (const bad_http::Request& r : bad_http::requests()) {
        INFO(std::string(r.name));
        const std::string expected =
            r.answer == bad_http::Answer::poll ? kPollAnswer : bad_http::expected(r.answer);
        CHECK(mask_date(http_exchange(s.port, r.bytes)) == expected);
        s.check_still_publishing();
    }
}

// Clients that reset the connection before their head is complete, and right after it, while
// the service answers: they are let go quietly.
TEST_CASE("clients that reset are let go") {
    RunningService& s = running();
    for (const bad_http::ResetCase& r : bad_http::resets()) {
        INFO(std::string(r.name));
        for (int i = 0; i < bad_http::kClients; ++i) {
            LoopbackClient client(s.port);
            REQUIRE(client.send_all(r.sent));
            client.reset();
        }
        s.check_still_publishing();
    }
}

// Clients that close without reading the answer: the service's writes then meet a closed
// connection, which must neither stop the service nor raise a signal in the program.
TEST_CASE("clients that leave before the answer") {
    RunningService& s = running();
    for (int i = 0; i < bad_http::kClients; ++i) {
        LoopbackClient client(s.port);
        REQUIRE(client.send_all("GET /api/time HTTP/1.1\r\nHost: x\r\n\r\n"));
        client.close();
    }
    for (int i = 0; i < bad_http::kClients; ++i) {
        LoopbackClient client(s.port);
        REQUIRE(client.send_all("GET " + std::string(9000, 'x') + " HTTP/1.1\r\n\r\n"));
        client.close();
    }
    s.check_still_publishing();
}
