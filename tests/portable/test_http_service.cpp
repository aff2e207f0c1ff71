#include <doctest/doctest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include "publish/http/http_service.h"
#include "publish/socket_io.h"
#include "support/http_answer_mask.h"
#include "support/loopback_client.h"
#include "support/stdout_capture.h"

namespace {

constexpr std::chrono::milliseconds kWait{5000};

const OutputRecord kRecord{"2026-12-15 13:50:57", "00:00", "24", "", ""};
const std::string kTimeBody =
    R"({"data":[{"timestamp":"2026-12-15 13:50:57","quarter_time":"00:00","attack_time":"24",)"
    R"("status_code":"","interval_code":""}]})";
const std::string kOk =
    "HTTP/1.0 200 OK\r\nServer: Korvane/2.0.4\r\nDate: *\r\n"
    "Content-type: application/json\r\nAccess-Control-Allow-Origin: *\r\n\r\n" +
    kTimeBody;
const std::string kNotFound =
    "HTTP/1.0 404 Not Found\r\nServer: Korvane/2.0.4\r\nDate: *\r\n"
    "Content-type: application/json\r\n\r\n{\"error\": \"Not Found\"}";
const std::string kJsonHead =
    "Server: Korvane/2.0.4\r\nDate: *\r\nContent-type: application/json\r\n\r\n";

// The service under test on a port the system picks, with its log lines collected.
struct Service {
    std::mutex mutex;
    std::vector<std::string> log;
    std::atomic<bool> failed{false};
    std::atomic<bool> source_throws{false};
    HttpService service;

    explicit Service(HttpServiceConfig config = {})
        : service(
              with_port(config, 0),
              [this] {
                  if (source_throws)
                      throw std::runtime_error("快照失败");
                  return kRecord;
              },
              [this](std::string_view line) {
                  std::lock_guard lock(mutex);
                  log.emplace_back(line);
              },
              [this] { failed = true; }) {}

    static HttpServiceConfig with_port(HttpServiceConfig config, std::uint16_t port) {
        config.port = port;
        // A deep queue: these tests open many connections at once and are not about the queue.
        config.backlog = 64;
        return config;
    }

    std::uint16_t start() {
        service.listen();
        service.start();
        return service.port();
    }

    std::vector<std::string> log_lines() {
        std::lock_guard lock(mutex);
        return log;
    }
};

std::string poll(std::uint16_t port) {
    return mask_date(http_exchange(port, "GET /api/time HTTP/1.0\r\n\r\n"));
}

}  // namespace

TEST_CASE("answers byte for byte") {
    const std::string not_implemented = "HTTP/1.0 501 Not Implemented\r\n" + kJsonHead;
    struct Case {
        const char* name;
        std::string request;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"root", "GET / HTTP/1.0\r\n\r\n", kOk},
        {"api", "GET /api/time HTTP/1.1\r\nHost: x\r\n\r\n", kOk},
        {"api slash", "GET /api/time/ HTTP/1.1\r\n\r\n", kOk},
        {"keep-alive asked", "GET /api/time HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n",
         kOk},
        {"query", "GET /api/time?t=1 HTTP/1.1\r\n\r\n", kNotFound},
        {"capitals", "GET /API/TIME HTTP/1.1\r\n\r\n", kNotFound},
        {"other", "GET /favicon.ico HTTP/1.1\r\n\r\n", kNotFound},
        {"HEAD", "HEAD /api/time HTTP/1.1\r\n\r\n", not_implemented},
        {"POST", "POST /api/time HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}",
         not_implemented + R"({"error": "Not Implemented"})"},
        {"no version", "GET /\r\n",
         "HTTP/1.0 400 Bad Request\r\n" + kJsonHead + R"({"error": "Bad Request"})"},
        {"head over 8 KiB", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'x') + "\r\n\r\n",
         "HTTP/1.0 431 Request Header Fields Too Large\r\n" + kJsonHead +
             R"({"error": "Request Header Fields Too Large"})"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        Service s;
        const std::uint16_t port = s.start();
        bool closed = false;
        CHECK(mask_date(http_exchange(port, c.request, &closed)) == c.expected);
        // The service closes every connection after its answer.
        CHECK(closed);
    }
}

TEST_CASE("time request logs two lines") {
    Service s;
    const std::uint16_t port = s.start();
    http_exchange(port, "GET /api/time HTTP/1.0\r\n\r\n");
    http_exchange(port, "GET /nothing HTTP/1.0\r\n\r\n");
    s.service.stop();
    const std::vector<std::string> expected{
        "获取到的时间数据: quarter=00:00, attack=24, status=, interval=",
        "生成的JSON响应: " + kTimeBody};
    CHECK(s.log_lines() == expected);
}

TEST_CASE("failure while answering gives 500 and keeps serving") {
    Service s;
    s.source_throws = true;
    const std::uint16_t port = s.start();
    CHECK(poll(port) ==
          "HTTP/1.0 500 Internal Server Error\r\n" + kJsonHead + R"({"error": "快照失败"})");
    s.source_throws = false;
    CHECK(poll(port) == kOk);
    REQUIRE(!s.log_lines().empty());
    CHECK(s.log_lines().front() == "处理请求时出错: 快照失败");
}

// Fifty clients that send nothing and one that sends its head a byte at a time: every poll in
// between is answered in full. A service that waited for any of them would let the polls run
// into the bounded waits.
TEST_CASE("silent and slow clients never hold up polls") {
    Service s(HttpServiceConfig{.head_timeout = std::chrono::milliseconds(1500)});
    const std::uint16_t port = s.start();
    std::vector<std::unique_ptr<LoopbackClient>> silent;
    for (int i = 0; i < 50; ++i)
        silent.push_back(std::make_unique<LoopbackClient>(port));
    LoopbackClient slow(port);
    REQUIRE(slow.connected());

    const std::string slow_request = "GET /api/time/ HTTP/1.1\r\nHost: x\r\n\r\n";
    for (const char byte : slow_request) {
        REQUIRE(slow.send_all(std::string(1, byte)));
        CHECK(poll(port) == kOk);
    }
    CHECK(mask_date(slow.read_to_close()) == kOk);

    for (auto& client : silent) {
        bool closed = false;
        CHECK(client->read_to_close(&closed) == "");
        // A client without a complete head is closed after the time-out.
        CHECK(closed);
    }
}

// At the bound, the oldest client still owing its head makes room for the newcomer.
TEST_CASE("open connections are bounded") {
    Service s(HttpServiceConfig{.max_connections = 8});
    const std::uint16_t port = s.start();
    std::vector<std::unique_ptr<LoopbackClient>> silent;
    for (int i = 0; i < 20; ++i)
        silent.push_back(std::make_unique<LoopbackClient>(port));
    CHECK(mask_date(http_exchange(port, "GET / HTTP/1.0\r\n\r\n")) == kOk);
    // The twelve oldest made room for the newer silent ones; the poll took the next one's place
    // only if its request had not arrived with the connection.
    for (int i = 0; i < 12; ++i) {
        CAPTURE(i);  // this connection should have made room
        bool closed = false;
        CHECK(silent[i]->read_to_close(&closed) == "");
        CHECK(closed);
    }
    for (int i = 13; i < 20; ++i) {
        CAPTURE(i);
        CHECK(silent[i]->still_open());
    }
}

TEST_CASE("traces on the console") {
    StdoutCapture console;
    std::uint16_t port = 0;
    {
        Service s;
        port = s.start();
        http_exchange(port, "GET / HTTP/1.0\r\n\r\n");
    }
    const std::string p = std::to_string(port);
    const std::string text = console.text();
    CAPTURE(text);
    CHECK(text.find("Web服务线程启动，监听端口 " + p +
                    "\n正在启动HTTP服务器...\n"
                    "服务器配置: host=0.0.0.0, port=" +
                    p + "\n") != std::string::npos);
    CHECK(text.ends_with("HTTP服务器已停止\n"));
}

TEST_CASE("stop closes the port and leaves waiting clients") {
    Service s;
    const std::uint16_t port = s.start();
    LoopbackClient waiting(port);
    REQUIRE(waiting.connected());
    s.service.stop();
    CHECK(refuses_connections(port));
    bool closed = false;
    waiting.read_to_close(&closed);
    CHECK(closed);
}

// After a burst of polls the server side of each one lingers in TIME_WAIT; a restart on the
// same port must still succeed at once.
TEST_CASE("restart on the same port after a burst") {
    std::uint16_t port = 0;
    {
        Service first;
        port = first.start();
        for (int i = 0; i < 50; ++i)
            CHECK(poll(port) == kOk);
        first.service.stop();
    }
    HttpServiceConfig config;
    config.port = port;
    HttpService second(
        config, [] { return kRecord; }, [](std::string_view) {});
    second.listen();
    second.start();
    CHECK(poll(port) == kOk);
}

// Two live listeners never share a port, whatever the other one's options: the refusal comes
// from bind, with the system's "address in use" code, which the web start reports as such.
TEST_CASE("port held by a live listener is refused") {
    OtherListener other;
    REQUIRE(other.port() != 0);
    HttpServiceConfig config;
    config.port = other.port();
    HttpService service(
        config, [] { return kRecord; }, [](std::string_view) {});
    try {
        service.listen();
        FAIL("two live listeners must never share a port");
    } catch (const ListenSocketError& e) {
#ifdef _WIN32
        CHECK(e.code() == WSAEADDRINUSE);
        CHECK(std::string(e.what()).starts_with("bind: "));
#else
        CHECK(e.code() == EADDRINUSE);
        CHECK(std::string(e.what()) == "bind: Address already in use");
#endif
    }
}

// The wait with nothing to watch (accepting paused and no client open) sleeps out its time-out:
// WSAPoll refuses an empty list, which would have ended the serving loop.
TEST_CASE("a wait with nothing to watch succeeds") {
    std::vector<socket_io::Watch> nothing;
    std::string error;
    CHECK(socket_io::wait_ready(nothing, 1, error));
    CHECK(error == "");
}

#ifndef _WIN32
// The listening socket breaks under the running loop: the failure is printed and reported.
// (A POSIX descriptor can be found and shut down from outside the service; a Winsock handle
// cannot be told apart from the process's other handles.)
TEST_CASE("loop failure is reported") {
    StdoutCapture console;
    Service s;
    const std::uint16_t port = s.start();
    CHECK(poll(port) == kOk);
    const int listener = find_listener(port);
    REQUIRE(listener >= 0);
    CHECK(::shutdown(listener, SHUT_RDWR) == 0);
    const auto give_up = std::chrono::steady_clock::now() + kWait;
    while (!s.failed && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CHECK(s.failed);
    s.service.stop();
    const std::string text = console.text();
    CAPTURE(text);
    CHECK(text.find("错误: 服务器异常: ") != std::string::npos);
    CHECK(text.find("异常位置: 接受连接") != std::string::npos);
    CHECK(text.find("HTTP服务器已停止") == std::string::npos);
}
#endif
