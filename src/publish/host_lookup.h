#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "publish/native_socket.h"

class WakeSocket;

// One address a name stands for, as connect() takes it.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Looks a host name up on a thread of its own, so a name server that does not answer holds up
// no push thread and no stop. When it is done it signals `wake`; its owner may drop it at any
// time, and a dropped lookup's thread ends by itself when the system returns.
class HostLookup {
public:
    HostLookup(std::string host, int port, bool datagram, std::shared_ptr<WakeSocket> wake);
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    bool finished() const;
    // Once finished: the addresses, or why there are none.
    std::vector<SocketAddress> addresses() const;
    std::optional<std::string> error() const;

private:
    struct Outcome;
    std::shared_ptr<Outcome> outcome_;
};

// The system's text for a socket error code.
std::string socket_error_text(int code);
