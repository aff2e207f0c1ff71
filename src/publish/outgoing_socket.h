#pragma once

#include <optional>
#include <string>

#include "publish/host_lookup.h"
#include "publish/socket_descriptor.h"

// A non-blocking socket to a server: a TCP connection on its way or made, or a UDP socket bound
// to the server's address (a push target, a serial device server). Closed when destroyed.
class OutgoingSocket {
public:
    // Starts connecting; throws std::runtime_error with the system's text when the system
    // refuses at once.
    OutgoingSocket(const SocketAddress& address, bool datagram);
    ~OutgoingSocket();
    OutgoingSocket(const OutgoingSocket&) = delete;
    OutgoingSocket& operator=(const OutgoingSocket&) = delete;

    SocketDescriptor descriptor() const { return descriptor_; }
    // Whether the connection is still on its way (wait for the socket to be writable).
    bool connecting() const { return connecting_; }
    // Once writable while connecting: nothing when connected, else why not.
    std::optional<std::string> finish_connect();

private:
    SocketDescriptor descriptor_ = -1;
    bool connecting_ = false;
};
