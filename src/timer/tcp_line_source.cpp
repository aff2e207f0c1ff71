#include "timer/tcp_line_source.h"
#include "text/operator_text.h"

#include <variant>
#include <vector>

#include "publish/host_lookup.h"
#include "publish/outgoing_connect.h"
#include "publish/socket_io.h"
#include "publish/wake_socket.h"
#include "timer/tcp_line_address.h"

namespace {

// The wait counts in an int of milliseconds; a far deadline is slept to in steps of this.
constexpr int kLongestSleepMs = 60 * 1000;
// What one read() takes at most, so that a flood cannot keep the reader from its deadlines.
constexpr std::size_t kMostPerRead = 64 * 1024;

constexpr const char* kNotOpenText = KORVANE_TEXT_NOOP("TcpLineSource", "网络连接未打开");
constexpr const char* kPeerClosedText = KORVANE_TEXT_NOOP("TcpLineSource", "对方关闭了连接");

}  // namespace

TcpLineSource::TcpLineSource(std::string port_name)
    : port_name_(std::move(port_name)), wake_(std::make_shared<WakeSocket>()) {}

TcpLineSource::~TcpLineSource() = default;

std::optional<std::string> TcpLineSource::open() {
    const TcpLineAddressResult parsed = parse_tcp_line_address(port_name_);
    if (const auto* error = std::get_if<std::string>(&parsed))
        return *error;
    const TcpLineAddress& address = std::get<TcpLineAddress>(parsed);
    OutgoingConnection connection =
        connect_outgoing(address.host, address.port, false, Clock::now() + kOpenTimeout, wake_,
                         [this] { return woken_.load(std::memory_order_acquire); });
    if (!connection.socket)
        return connection.error;
    socket_io::set_keep_alive(connection.socket->descriptor(), kKeepAliveIdleS, kKeepAliveIntervalS,
                              kKeepAliveProbes);
    socket_ = std::move(connection.socket);
    wait_error_.reset();
    return std::nullopt;
}

LineSource::WaitResult TcpLineSource::wait(Deadline deadline) {
    if (woken_.load(std::memory_order_acquire))
        return WaitResult::woken;
    if (!socket_) {
        wait_error_ = korvane_text("TcpLineSource", kNotOpenText);
        return WaitResult::readable;
    }
    const int timeout_ms = deadline ? wait_ms(*deadline, kLongestSleepMs) : kLongestSleepMs;
    std::vector<socket_io::Watch> watches{{wake_->descriptor()}, {socket_->descriptor()}};
    std::string error;
    if (!socket_io::wait_ready(watches, timeout_ms, error)) {
        wait_error_ = error;
        return WaitResult::readable;
    }
    if (watches[0].ready)
        wake_->drain();
    if (woken_.load(std::memory_order_acquire))
        return WaitResult::woken;
    // A wake-up that was not a stop (a name lookup of open() finishing late) wakes the caller to
    // look at its deadlines, as a time-out would.
    return watches[1].ready ? WaitResult::readable : WaitResult::deadline;
}

LineSource::ReadResult TcpLineSource::read() {
    ReadResult result;
    if (wait_error_) {
        result.error = wait_error_;
        return result;
    }
    if (!socket_) {
        result.error = korvane_text("TcpLineSource", kNotOpenText);
        return result;
    }
    char buffer[4096];
    while (result.bytes.size() < kMostPerRead) {
        const socket_io::IoResult got =
            socket_io::receive(socket_->descriptor(), buffer, sizeof buffer);
        if (got.status == socket_io::IoStatus::done) {
            result.bytes.append(buffer, got.bytes);
            continue;
        }
        if (got.status == socket_io::IoStatus::closed)
            result.error = korvane_text("TcpLineSource", kPeerClosedText);
        else if (got.status == socket_io::IoStatus::failed)
            result.error = socket_error_text(native_socket::last_error());
        break;
    }
    if (!result.bytes.empty())
        socket_io::acknowledge_at_once(socket_->descriptor());
    return result;
}

void TcpLineSource::wake() {
    woken_.store(true, std::memory_order_release);
    wake_->signal();
}

void TcpLineSource::close() {
    socket_.reset();
}
