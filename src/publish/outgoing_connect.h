#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "publish/outgoing_socket.h"

class WakeSocket;

// A connection to a server made within a deadline, or why there is none.
struct OutgoingConnection {
    std::unique_ptr<OutgoingSocket> socket;  // connected; null on failure
    std::string error;
};

// Looks the host up (off this thread, HostLookup) and connects to the first of its addresses
// that accepts, all before `until`, so that neither a name server nor a host that drops the
// request holds the caller longer. A signal on `wake` (the caller's own wake-up socket, which
// the lookup signals too) ends the wait early once `give_up` holds.
OutgoingConnection connect_outgoing(const std::string& host, int port, bool datagram,
                                    std::chrono::steady_clock::time_point until,
                                    const std::shared_ptr<WakeSocket>& wake,
                                    const std::function<bool()>& give_up = {});
