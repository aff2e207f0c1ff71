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
//
// The frame assembly is the serial port's, and TCP may cut and join the console's bytes
// anywhere: what the assembly relies on is only when bytes arrive here. The console leaves far
// more than FramePace::kQuietGap (5 ms) of quiet between its frames; ser2net forwards what it
// read after about two characters' time of quiet (its chardelay), so a frame normally leaves in
// one segment and the gaps keep their length, shifted alike by the network's delay. Delay that
// jumps by more than a gap joins two frames into one read (a backlog, or a grown frame held
// back), and a frame the server cut waits for its rest as a USB adapter's pieces do: nothing
// unproven goes on air either way. Reads are acknowledged at once, so a server that applies
// Nagle's rule never holds one frame back for the acknowledgement of the one before.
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
