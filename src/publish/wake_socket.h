#pragma once

#include <atomic>

#include "publish/socket_descriptor.h"

// Wakes the service thread out of its wait on the sockets: a datagram socket on 127.0.0.1 sent
// to itself, so the same poll() that watches the clients sees the wake-up. A socket and not a
// pipe, because Windows' WSAPoll takes sockets only.
class WakeSocket {
public:
    // Throws std::runtime_error when the system refuses the socket.
    WakeSocket();
    ~WakeSocket();
    WakeSocket(const WakeSocket&) = delete;
    WakeSocket& operator=(const WakeSocket&) = delete;

    // Any thread; never blocks. One wake-up stays pending until drain(), however many signals.
    void signal();
    // On the waiting thread, before it looks at what it was woken for.
    void drain();

    SocketDescriptor descriptor() const { return descriptor_; }

private:
    SocketDescriptor descriptor_ = -1;
    std::atomic<bool> pending_{false};
};
