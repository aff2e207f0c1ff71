// The console read from a serial device server over TCP: the tcp:// address as typed, and the
// network line itself against real sockets on 127.0.0.1 (POSIX or Winsock).
#include <doctest/doctest.h>

#include <chrono>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "publish/native_socket.h"
#include "support/loopback_client.h"
#include "timer/tcp_line_address.h"
#include "timer/tcp_line_source.h"

using namespace std::chrono_literals;

namespace {

using Handle = native_socket::Handle;

// A device server's listening socket on 127.0.0.1 that the test accepts from by hand, so one
// thread plays both ends.
class DeviceServer {
public:
    explicit DeviceServer(int backlog = 4) {
        free_port();  // starts Winsock where there is one
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* as_sockaddr = reinterpret_cast<sockaddr*>(&address);
        REQUIRE(::bind(listener_, as_sockaddr, sizeof address) == 0);
        REQUIRE(::listen(listener_, backlog) == 0);
        REQUIRE(::getsockname(listener_, as_sockaddr, &length) == 0);
        port_ = ntohs(address.sin_port);
    }
    ~DeviceServer() {
        if (peer_ != native_socket::kNone)
            native_socket::close(peer_);
        native_socket::close(listener_);
    }
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    std::string address() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    std::uint16_t port() const { return port_; }

    // The connection the source made (it waits in the backlog until taken).
    void accept() {
        peer_ = ::accept(listener_, nullptr, nullptr);
        REQUIRE(peer_ != native_socket::kNone);
    }
    void send(const std::string& bytes) {
        REQUIRE(::send(peer_, bytes.data(), static_cast<int>(bytes.size()), 0) ==
                static_cast<int>(bytes.size()));
    }
    // An orderly end, or a reset (a zero linger time), as a server that went away.
    void end(bool reset) {
        if (reset) {
            linger off{1, 0};
            ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off),
                         sizeof off);
        }
        native_socket::close(peer_);
        peer_ = native_socket::kNone;
    }

private:
    Handle listener_ = native_socket::kNone;
    Handle peer_ = native_socket::kNone;
    std::uint16_t port_ = 0;
};

// Reads until `wanted` bytes have come, a failure, or the bound; what came and the failure.
LineSource::ReadResult read_until(LineSource& source, std::size_t wanted,
                                  std::chrono::milliseconds bound = 5s) {
    LineSource::ReadResult all;
    const auto until = LineSource::Clock::now() + bound;
    while (all.bytes.size() < wanted && !all.error && LineSource::Clock::now() < until) {
        if (source.wait(until) != LineSource::WaitResult::readable)
            continue;
        LineSource::ReadResult read = source.read();
        all.bytes += read.bytes;
        all.error = read.error;
    }
    return all;
}

}  // namespace

TEST_CASE("tcp:// addresses as typed in the port field") {
    struct Case {
        const char* text;
        std::string host;  // empty: refused with `error`
        int port;
        std::string error;
    };
    const std::vector<Case> cases{
        {"tcp://192.168.1.50:4001", "192.168.1.50", 4001, ""},
        {"tcp://console-server.local:2000", "console-server.local", 2000, ""},
        {"TCP://Box:1", "Box", 1, ""},
        {"tcp://[::1]:65535", "::1", 65535, ""},
        {"tcp://[fe80::1%eth0]:4001", "fe80::1%eth0", 4001, ""},
        {"  tcp://10.0.0.2:4001/  ", "10.0.0.2", 4001, ""},
        {"tcp://10.0.0.2:04001", "10.0.0.2", 4001, ""},
        {"/dev/ttyUSB0", "", 0, "网络地址必须以 tcp:// 开头"},
        {"udp://10.0.0.2:4001", "", 0, "网络地址必须以 tcp:// 开头"},
        {"tcp://", "", 0, "网络地址缺少主机名"},
        {"tcp://:4001", "", 0, "网络地址缺少主机名"},
        {"tcp://[]:4001", "", 0, "网络地址缺少主机名"},
        {"tcp://10.0.0.2", "", 0, "网络地址缺少端口，应为 tcp://主机:端口"},
        {"tcp://10.0.0.2:", "", 0, "网络地址缺少端口，应为 tcp://主机:端口"},
        {"tcp://[::1]", "", 0, "网络地址缺少端口，应为 tcp://主机:端口"},
        {"tcp://10.0.0.2:0", "", 0, "网络地址的端口超出范围: 0"},
        {"tcp://10.0.0.2:65536", "", 0, "网络地址的端口超出范围: 65536"},
        {"tcp://10.0.0.2:123456", "", 0, "网络地址的端口无效: 123456"},
        {"tcp://10.0.0.2:40a1", "", 0, "网络地址的端口无效: 40a1"},
        {"tcp://10.0.0.2:-1", "", 0, "网络地址的端口无效: -1"},
        {"tcp://::1:4001", "", 0, "网络地址的IPv6地址要写在 [ ] 里，如 tcp://[::1]:4001"},
        {"tcp://[::1:4001", "", 0, "网络地址的IPv6地址缺少 ]"},
        {"tcp://[::1]4001", "", 0, "网络地址的 ] 后只能跟 :端口"},
        {"tcp://[box]:4001", "", 0, "网络地址的 [ ] 里只能写IPv6地址"},
        {"tcp://10.0.0.2:4001/console", "", 0, "网络地址不能带路径"},
        {"tcp://admin@10.0.0.2:4001", "", 0, "网络地址里不能写用户名或密码"},
        {"tcp://my box:4001", "", 0, "网络地址的主机名含有空白"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.text));
        const TcpLineAddressResult result = parse_tcp_line_address(c.text);
        if (c.host.empty()) {
            REQUIRE(std::holds_alternative<std::string>(result));
            CHECK(std::get<std::string>(result) == c.error);
        } else {
            REQUIRE(std::holds_alternative<TcpLineAddress>(result));
            CHECK(std::get<TcpLineAddress>(result) ==
                  TcpLineAddress{c.host, static_cast<std::uint16_t>(c.port)});
        }
    }
}

TEST_CASE("which names are network addresses") {
    struct Case {
        const char* name;
        bool tcp;
    };
    const std::vector<Case> cases{
        {"tcp://10.0.0.2:4001", true},
        {"Tcp://box", true},
        {" tcp://x", true},
        {"/dev/ttyUSB0", false},
        {"COM3", false},
        {"/dev/tcp://x", false},
        {"tcp:/x", false},
        {"ttyS0 - tcp://x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        CHECK(names_tcp_line(c.name) == c.tcp);
    }
}

TEST_CASE("the server's bytes come as sent, and its going away is a read failure") {
    struct Case {
        const char* name;
        bool reset;
    };
    for (const Case& c : {Case{"closed", false}, Case{"reset", true}}) {
        INFO(std::string(c.name));
        DeviceServer server;
        TcpLineSource source(server.address());
        REQUIRE(source.open() == std::nullopt);
        server.accept();
        // Nothing sent: the deadline ends the wait.
        CHECK(source.wait(LineSource::Clock::now() + 50ms) == LineSource::WaitResult::deadline);
        // Cut anywhere: a frame's head, its tail with the next frame.
        const std::string frame("\x21\x00\x0a\x00\x00\x10", 6);
        server.send(frame.substr(0, 2));
        CHECK(read_until(source, 2).bytes == frame.substr(0, 2));
        server.send(frame.substr(2) + frame);
        const LineSource::ReadResult rest = read_until(source, 10);
        CHECK(rest.bytes == frame.substr(2) + frame);
        CHECK(!rest.error);
        server.end(c.reset);
        const LineSource::ReadResult lost = read_until(source, 1);
        CHECK(lost.bytes.empty());
        REQUIRE(lost.error);
        if (!c.reset)
            CHECK(*lost.error == "对方关闭了连接");
        else
            CHECK(!lost.error->empty());
        source.close();
    }
}

TEST_CASE("a source that cannot open says why") {
    struct Case {
        const char* name;
        std::string address;  // {port}: a port nothing listens on
        std::string error;    // empty: the system's own text, whatever it is
    };
    const std::vector<Case> cases{
        {"nothing listens", "tcp://127.0.0.1:{port}", ""},
        {"not an address", "tcp://127.0.0.1", "网络地址缺少端口，应为 tcp://主机:端口"},
    };
    for (const Case& c : cases) {
        INFO(std::string(c.name));
        std::string address = c.address;
        if (const auto at = address.find("{port}"); at != std::string::npos)
            address.replace(at, 6, std::to_string(free_port()));
        TcpLineSource source(address);
        const std::optional<std::string> error = source.open();
        REQUIRE(error);
        CHECK(!error->empty());
        CHECK(error->starts_with(c.error));
    }
}

TEST_CASE("wake() ends a wait at once, from another thread") {
    DeviceServer server;
    TcpLineSource source(server.address());
    REQUIRE(source.open() == std::nullopt);
    server.accept();
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        source.wake();
    });
    // The deadline is far: only the wake-up ends this wait in time for the check after it.
    const auto result = source.wait(LineSource::Clock::now() + 30s);
    waker.join();
    CHECK(result == LineSource::WaitResult::woken);
}

// Linux holds exactly backlog + 1 unaccepted connections and drops the next request; Windows
// treats the backlog as a hint, so there the full backlog cannot be made on purpose.
#ifndef _WIN32
TEST_CASE("a connection neither made nor refused: given up in time, or at a wake-up") {
    struct Case {
        const char* name;
        bool wake;
        std::string error;
    };
    for (const Case& c :
         {Case{"no answer", false, "连接超时"}, Case{"woken", true, "连接已取消"}}) {
        INFO(std::string(c.name));
        DeviceServer server(0);
        // A backlog of 0 holds one connection that nobody accepts; the next request is dropped.
        LoopbackClient backlog(server.port());
        REQUIRE(backlog.connected());
        TcpLineSource source(server.address());
        std::thread waker;
        if (c.wake) {
            waker = std::thread([&] {
                std::this_thread::sleep_for(100ms);
                source.wake();
            });
        }
        const std::optional<std::string> error = source.open();
        if (waker.joinable())
            waker.join();
        CHECK(error == c.error);
    }
}
#endif
