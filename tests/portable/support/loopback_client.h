#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Plain HTTP clients on 127.0.0.1 for the service's tests, on the system's own sockets (POSIX
// or Winsock): one connection per request, as the broadcast software polls. Every wait is
// bounded.

// A port that nothing listens on right now, picked by the system.
std::uint16_t free_port();

// Sends the request, reading all the while, until the service closes the connection or the wait
// ends; a client that sends a megabyte can still take the answer. "<no connection>" if it could
// not connect. `closed` tells whether the service closed the connection.
std::string http_exchange(std::uint16_t port, std::string_view request, bool* closed = nullptr);

// A GET of the target, as a poller sends it.
std::string http_get(std::uint16_t port, std::string_view target);

// Nothing listens: the connection is refused (not merely unanswered).
bool refuses_connections(std::uint16_t port);

// One client connection, for the clients that misbehave: silent, slow, leaving or resetting.
class LoopbackClient {
public:
    // A receive buffer of `receive_buffer_bytes` (the system's smallest above it) makes a client
    // that stops reading fill up after a few kilobytes instead of a few hundred.
    // `source_host` (host byte order) is the loopback address it connects from: 127.0.0.2 and
    // the rest of 127.0.0.0/8 are other clients to the service.
    explicit LoopbackClient(std::uint16_t port, int receive_buffer_bytes = 0,
                            std::uint32_t source_host = 0x7F000001);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return socket_ != -1; }

    // Sends the bytes, reading whatever comes meanwhile; false if not all could be sent.
    bool send_all(std::string_view bytes);
    // Reads until the other side closes or the wait ends; `closed` tells which.
    std::string read_to_close(bool* closed = nullptr);
    // Reads until `enough` holds for everything received so far (which stays kept), the other
    // side closes or the wait ends; returns everything received so far.
    const std::string& read_until(const std::function<bool(std::string_view)>& enough,
                                  int timeout_ms = 5000, bool* closed = nullptr);
    // Takes at most `bytes` of what has arrived, without waiting: a client that reads, but
    // slowly. False once the other side has closed.
    bool take_at_most(std::size_t bytes);
    // Neither an end nor a reset has arrived (the bytes waiting, if any, stay unread).
    bool still_open();

    // Closes with a zero linger time: a reset instead of an orderly end.
    void reset();
    void close();

private:
    bool wait(bool for_writing, int timeout_ms);
    void take_available(bool* ended);

    std::intptr_t socket_ = -1;
    std::string received_;
};

// A plain listening socket on 0.0.0.0 and a port the system picks, as another program holds one.
class OtherListener {
public:
    OtherListener();
    ~OtherListener();
    OtherListener(const OtherListener&) = delete;
    OtherListener& operator=(const OtherListener&) = delete;

    std::uint16_t port() const { return port_; }

private:
    std::intptr_t socket_ = -1;
    std::uint16_t port_ = 0;
};

#ifndef _WIN32
// This process's listening descriptor on the port, or -1: a test can break it under the service
// the way a fault would.
int find_listener(std::uint16_t port);
#endif
