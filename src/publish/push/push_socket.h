#pragma once

#include <optional>
#include <string>

#include "publish/push/host_lookup.h"
#include "publish/socket_descriptor.h"

// A target's non-blocking socket: a TCP connection on its way or made, or a UDP socket bound to
// the target's address. Closed when destroyed.
class PushSocket {
public:
    // Starts connecting; throws std::runtime_error with the system's text when the system
    // refuses at once.
    PushSocket(const SocketAddress& address, bool datagram);
    ~PushSocket();
    PushSocket(const PushSocket&) = delete;
    PushSocket& operator=(const PushSocket&) = delete;

    SocketDescriptor descriptor() const { return descriptor_; }
    // Whether the connection is still on its way (wait for the socket to be writable).
    bool connecting() const { return connecting_; }
    // Once writable while connecting: nothing when connected, else why not.
    std::optional<std::string> finish_connect();

private:
    SocketDescriptor descriptor_ = -1;
    bool connecting_ = false;
};
