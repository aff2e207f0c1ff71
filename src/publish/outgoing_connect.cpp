#include "publish/outgoing_connect.h"
#include "text/operator_text.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "publish/host_lookup.h"
#include "publish/socket_io.h"
#include "publish/wake_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kGivenUpText = KORVANE_TEXT_NOOP("OutgoingConnect", "连接已取消");

int remaining_ms(Clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Waits for the wake-up socket and, if given, the socket (writable) until `until`; true when
// the socket is ready. The wake-up is drained.
bool wait_for(WakeSocket& wake, const OutgoingSocket* socket, Clock::time_point until) {
    std::vector<socket_io::Watch> watches{{wake.descriptor()}};
    if (socket)
        watches.push_back({socket->descriptor(), true});
    std::string error;
    if (!socket_io::wait_ready(watches, remaining_ms(until), error))
        return false;
    if (watches[0].ready)
        wake.drain();
    return socket && watches[1].ready;
}

}  // namespace

OutgoingConnection connect_outgoing(const std::string& host, int port, bool datagram,
                                    Clock::time_point until,
                                    const std::shared_ptr<WakeSocket>& wake,
                                    const std::function<bool()>& give_up) {
    auto given_up = [&] { return give_up && give_up(); };
    HostLookup lookup(host, port, datagram, wake);
    while (!lookup.finished()) {
        if (given_up())
            return {nullptr, korvane_text("OutgoingConnect", kGivenUpText)};
        if (Clock::now() >= until)
            return {nullptr, korvane_text("OutgoingConnect", "无法解析主机名 ") + host +
                                 korvane_text("OutgoingConnect", ": 名称服务器无应答")};
        wait_for(*wake, nullptr, until);
    }
    if (const std::optional<std::string> error = lookup.error())
        return {nullptr, *error};
    std::string reason = korvane_text("OutgoingConnect", "没有地址");
    for (const SocketAddress& address : lookup.addresses()) {
        try {
            auto candidate = std::make_unique<OutgoingSocket>(address, datagram);
            bool ready = !candidate->connecting();
            while (!ready && !given_up() && Clock::now() < until)
                ready = wait_for(*wake, candidate.get(), until);
            if (given_up())
                return {nullptr, korvane_text("OutgoingConnect", kGivenUpText)};
            if (!ready) {
                reason = korvane_text("OutgoingConnect", "连接超时");
                continue;
            }
            if (candidate->connecting()) {
                if (const std::optional<std::string> refused = candidate->finish_connect()) {
                    reason = *refused;
                    continue;
                }
            }
            return {std::move(candidate), {}};
        } catch (const std::exception& e) {
            reason = e.what();
        }
    }
    return {nullptr, reason};
}
