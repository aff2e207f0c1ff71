#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "publish/socket_descriptor.h"

// The operating system refused a step of creating the listening socket (port in use, no
// permission). what() reads "bind: Address already in use".
class ListenSocketError : public std::runtime_error {
public:
    ListenSocketError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// What one accept() on a non-blocking listening socket gave.
struct AcceptResult {
    enum class Outcome {
        accepted,      // descriptor is a new connection
        none_pending,  // the queue is empty
        retry,         // that client went away before it was accepted; try the next one
        exhausted,     // out of descriptors or memory for now; pending clients stay queued
        broken,        // the listening socket itself is unusable
    };
    Outcome outcome;
    SocketDescriptor descriptor = -1;
    std::string error;  // "accept: Too many open files" unless accepted or none pending
};

// A native listening TCP socket (on 0.0.0.0 unless told otherwise), created on the caller's thread
// so that the system's refusal is reported at once. Its descriptor is later handed to the service
// thread, which accepts on it itself: every failure of accept() is then told apart (a busy retry on
// a lasting failure would burn the thread and starve every poll).
class ListenSocket {
public:
    ListenSocket() = default;
    ~ListenSocket() { close(); }
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    // Throws ListenSocketError. Port 0 lets the system choose; port() then tells which. An
    // empty address is every address of the machine; otherwise a numeric IPv4 address.
    void open(std::uint16_t port, int backlog, const std::string& address = {});

    // Hands the descriptor over (the new owner closes it); -1 if there is none.
    SocketDescriptor take() { return descriptor_.exchange(-1); }

    // Closes the descriptor unless it was handed over.
    void close();

    std::uint16_t port() const { return port_; }

    // Closes a descriptor that was handed over or accepted.
    static void close_descriptor(SocketDescriptor descriptor);

    // Accepts one pending connection of a listening descriptor, never blocking.
    static AcceptResult accept_one(SocketDescriptor listening_descriptor);

private:
    std::atomic<SocketDescriptor> descriptor_{-1};
    std::uint16_t port_ = 0;
};
