#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "timer/line_source.h"

class OutgoingSocket;
class WakeSocket;

// The console's bytes from a serial device server in raw TCP mode (ser2net's raw accepter, the
// serial-to-Ethernet boxes mounted by a console): the port name is tcp://host:port. Only listens:
// nothing is ever sent, as nothing is ever sent to the console on a serial port. A connection
// the server closes, resets or lets die (keepalive) is a read failure, like a hung-up port.
class TcpLineSource final : public LineSource {
public:
    // The name lookup and the connection together take at most this long: the caller waits for
    // open() on the thread that runs the window.
    static constexpr std::chrono::milliseconds kOpenTimeout{2000};
    // A dead server behind a dropped network is noticed after about idle + interval x probes
    // (the silence alarm, after its seconds, says so first).
    static constexpr int kKeepAliveIdleS = 5;
    static constexpr int kKeepAliveIntervalS = 2;
    static constexpr int kKeepAliveProbes = 3;

    // Throws std::runtime_error when the system refuses the wake-up socket.
    explicit TcpLineSource(std::string port_name);
    ~TcpLineSource() override;
    TcpLineSource(const TcpLineSource&) = delete;
    TcpLineSource& operator=(const TcpLineSource&) = delete;

    std::optional<std::string> open() override;
    WaitResult wait(Deadline deadline) override;
    ReadResult read() override;
    void wake() override;
    void close() override;

private:
    const std::string port_name_;
    // Shared with the name lookup, whose thread may outlive this object.
    const std::shared_ptr<WakeSocket> wake_;
    std::unique_ptr<OutgoingSocket> socket_;
    std::atomic<bool> woken_{false};
    // A wait that itself failed, for read() to report as the line lost.
    std::optional<std::string> wait_error_;
};
