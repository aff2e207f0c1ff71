// "测试连接" for the targets on plain sockets: vMix, CasparCG, TCP and UDP line receivers.
#include <memory>
#include <optional>

#include "publish/outgoing_connect.h"
#include "publish/push/push_probe.h"
#include "publish/push/push_protocol.h"
#include "publish/socket_io.h"
#include "publish/wake_socket.h"
#include "text/operator_text.h"

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Waits for the socket (readable, or writable) until `until`; false on time-out.
bool wait_for(SocketDescriptor socket, bool writable, Clock::time_point until) {
    std::vector<socket_io::Watch> watches{{socket, writable}};
    std::string error;
    return socket_io::wait_ready(watches, remaining_ms(until), error) && watches[0].ready;
}

PushProbeResult failed(const std::string& text) {
    return {false, korvane_text("SocketTargetProbe", "连接失败: ") + text};
}

}  // namespace

PushProbeResult probe_socket_target(const PushTargetSettings& target,
                                    std::chrono::milliseconds timeout) {
    const Clock::time_point until = Clock::now() + timeout;
    const bool datagram = is_datagram_push(target.type);
    OutgoingConnection connection = connect_outgoing(
        target.host, push_target_port(target), datagram, until, std::make_shared<WakeSocket>());
    if (!connection.socket)
        return failed(connection.error);
    const std::unique_ptr<OutgoingSocket> socket = std::move(connection.socket);
    if (datagram)
        return {true, korvane_text("SocketTargetProbe", "地址已解析: ") + target.host +
                          korvane_text("SocketTargetProbe", " (UDP不确认收到)")};
    const std::unique_ptr<PushProtocol> protocol = make_push_protocol(target);
    const std::string request = protocol ? protocol->probe_request() : std::string();
    if (request.empty())
        return {true, korvane_text("SocketTargetProbe", "连接成功: ") + target.host + ":" +
                          std::to_string(push_target_port(target))};
    if (socket_io::send(socket->descriptor(), request.data(), request.size()).status !=
        socket_io::IoStatus::done)
        return failed(korvane_text("SocketTargetProbe", "发送失败"));
    std::string received;
    while (wait_for(socket->descriptor(), false, until)) {
        char chunk[4096];
        const socket_io::IoResult got =
            socket_io::receive(socket->descriptor(), chunk, sizeof chunk);
        if (got.status == socket_io::IoStatus::would_block)
            continue;
        if (got.status != socket_io::IoStatus::done)
            return failed(korvane_text("SocketTargetProbe", "对方关闭了连接"));
        received.append(chunk, got.bytes);
        if (const std::optional<PushReply> reply = protocol->take_reply(received)) {
            if (reply->ok)
                return {true, korvane_text("SocketTargetProbe", "连接成功: ") + reply->text};
            return {false,
                    korvane_text("SocketTargetProbe", "已连接，但对方拒绝了请求: ") + reply->text};
        }
    }
    return failed(std::to_string(timeout.count() / 1000) +
                  korvane_text("SocketTargetProbe", "秒内没有应答"));
}
