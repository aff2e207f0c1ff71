#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "publish/socket_descriptor.h"

// Non-blocking reads and writes on a native connected socket, the same on every platform.
namespace socket_io {

enum class IoStatus { done, would_block, closed, failed };

struct IoResult {
    IoStatus status;
    std::size_t bytes = 0;
};

// Small segments go out at once: the answer is sent as two writes, and the second must not wait
// for the client's delayed acknowledgement of the first (up to 200 ms on some systems). Set on
// the listening socket, Linux passes it on to every accepted connection.
void set_no_delay(SocketDescriptor descriptor);

// Makes an accepted connection non-blocking, sending at once, and keeps a vanished client from
// raising SIGPIPE; on Linux the listening socket's options and accept4() did all of that.
void prepare_connection(SocketDescriptor descriptor);

// Fixes the socket's send buffer at about `bytes`. Left to itself, Linux grows a loopback
// connection's buffer to megabytes, so a client that stopped reading would be owed that much
// before its socket ever showed full.
void limit_send_buffer(SocketDescriptor descriptor, int bytes);

// Has the system probe a connection that carries nothing from this side: after `idle_s` without
// traffic, one probe every `interval_s`, and the connection fails (a read error) after `probes`
// unanswered ones. A peer behind a dropped network is otherwise never noticed by a reader that
// only listens. Where the system lacks a knob its own default stands.
void set_keep_alive(SocketDescriptor descriptor, int idle_s, int interval_s, int probes);

// Acknowledges what arrives from now on at once instead of after the delayed acknowledgement
// (up to 40 ms on Linux), which the system falls back to by itself again: call after each read.
// A reader that never sends is otherwise acknowledged late, and a sender that holds small
// segments back until the last one is acknowledged (Nagle's rule) would hand two small writes
// over as one. Linux only; a no-op elsewhere.
void acknowledge_at_once(SocketDescriptor descriptor);

IoResult receive(SocketDescriptor descriptor, char* buffer, std::size_t size);
// more = true tells the system that another write follows at once (Linux: MSG_MORE), so the
// two writes of an answer can leave in one segment and the client wakes once, not twice.
IoResult send(SocketDescriptor descriptor, const char* data, std::size_t size, bool more = false);

// The connected peer's address as text ("127.0.0.1", "::1"); empty when the system cannot say.
std::string peer_address(SocketDescriptor descriptor);

// One socket to wait for: readable (or writable), and what the wait found.
struct Watch {
    SocketDescriptor descriptor;
    bool writable = false;
    bool ready = false;  // readable/writable, or in error: the next read or write tells which
};

// Waits until one of the sockets is ready or the time-out has passed. Returns false, with the
// system's description, when the wait itself fails.
bool wait_ready(std::vector<Watch>& watches, int timeout_ms, std::string& error);

}  // namespace socket_io
