/*
 * Opens non-blocking TCP sockets on the loopback for tests, over Winsock or POSIX behind one set
 * of small helpers. A client connects in its constructor; its sending and reading loops then
 * alternate a short select() with draining whatever has arrived into one buffer, until their goal,
 * the other side's end or a deadline. Because sending drains too, an answer that comes early is
 * kept there for the next read. The free functions build on these clients and on a listener that
 * lets the system pick its port.
 */
#include "support/loopback_client.h"

#include <chrono>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

constexpr int kWaitMs = 5000;
// The longest single wait inside a loop: after at most 20 ms the loop looks again at its deadline,
// its condition and the other direction of the connection.
constexpr int kReadSliceMs = 20;

using Clock = std::chrono::steady_clock;

#ifdef _WIN32
using Native = SOCKET;
constexpr Native kNone = INVALID_SOCKET;
void close_native(Native s) {
    ::closesocket(s);
}
// Winsock reports a non-blocking connect under way as WSAEWOULDBLOCK, where POSIX has the separate
// EINPROGRESS.
bool in_progress() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
bool would_block() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
void set_non_blocking(Native s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}
void start_sockets() {
    // A local static is initialised once, so every socket-opening path can call this first without
    // starting Winsock again.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
constexpr int kSendFlags = 0;
#else
using Native = int;
constexpr Native kNone = -1;
void close_native(Native s) {
    ::close(s);
}
bool in_progress() {
    return errno == EINPROGRESS;
}
bool would_block() {
    // EINTR counts as "try again": an interrupted call must not be taken for the end of the
    // connection.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}
void set_non_blocking(Native s) {
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
}
void start_sockets() {}
// Without this flag, sending to a connection the other side has closed raises SIGPIPE, which by
// default ends the whole test process; with it, send() just fails.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

Native native(std::intptr_t s) {
    return static_cast<Native>(s);
}

// Takes host and port in host byte order and stores them in network order: 0x7F000001 becomes the
// bytes 127, 0, 0, 1.
sockaddr_in address_of(std::uint32_t host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(host);
    return address;
}

// Waits for one socket; select() reports a refused connection on every system (Windows puts it
// in the exception set, where its WSAPoll once missed it).
bool wait_for(Native s, bool for_writing, int timeout_ms) {
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, for_writing ? &writable : &readable);
    FD_SET(s, &failed);
    // Split into seconds and microseconds: 5000 ms gives 5 and 0, 20 ms gives 0 and 20000. A
    // positive result says only that something happened, perhaps a failure, so the caller still
    // has to find out which.
    timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return ::select(static_cast<int>(s) + 1, &readable, &writable, &failed, &timeout) > 0;
}

// Connects within the wait from the loopback address `source`; the socket stays non-blocking.
// kNone if refused or unanswered; `refused` tells the first.
Native connect_to(std::uint16_t port, bool* refused = nullptr, int receive_buffer_bytes = 0,
                  std::uint32_t source = INADDR_LOOPBACK) {
    start_sockets();
    Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == kNone)
        return kNone;
    if (source != INADDR_LOOPBACK) {
        // Port 0 fixes the source address alone and leaves the source port to the system.
        const sockaddr_in from = address_of(source, 0);
        if (::bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
            close_native(s);
            return kNone;
        }
    }
    if (receive_buffer_bytes > 0) {
        // Before connecting: the window the client offers is fixed at the handshake.
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer_bytes),
                     sizeof receive_buffer_bytes);
    }
    set_non_blocking(s);
    const sockaddr_in address = address_of(INADDR_LOOPBACK, port);
    bool connected = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // in_progress() reads the error connect() left behind, so no other socket call may come
    // between the two.
    if (!connected && in_progress() && wait_for(s, true, kWaitMs)) {
        // A socket also turns ready when its connection fails; SO_ERROR holds the real outcome, 0
        // for connected.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
        connected = error == 0;
#ifdef _WIN32
        if (refused)
            *refused = error == WSAECONNREFUSED;
#else
        if (refused)
            *refused = error == ECONNREFUSED;
#endif
    } else if (!connected && refused) {
#ifdef _WIN32
        *refused = WSAGetLastError() == WSAECONNREFUSED;
#else
        *refused = errno == ECONNREFUSED;
#endif
    }
    // Closing comes after the refusal has been read, since close may overwrite the error code.
    if (!connected) {
        close_native(s);
        return kNone;
    }
    return s;
}

}  // namespace

// The probe closes its socket on return, so the port is free but not reserved. The result is 0 if
// the probe could not listen.
std::uint16_t free_port() {
    OtherListener probe;
    return probe.port();
}

std::string http_exchange(std::uint16_t port, std::string_view request, bool* closed) {
    LoopbackClient client(port);
    if (!client.connected())
        return "<no connection>";
    // The result is ignored on purpose: a service may answer and close before taking the whole
    // request, and the answer gathered so far is still returned below.
    client.send_all(request);
    return client.read_to_close(closed);
}

std::string http_get(std::uint16_t port, std::string_view target) {
    return http_exchange(port, "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n");
}

// A connect that times out leaves `refused` false, so silence is not mistaken for a refusal.
bool refuses_connections(std::uint16_t port) {
    bool refused = false;
    const Native s = connect_to(port, &refused);
    if (s != kNone)
        close_native(s);
    return s == kNone && refused;
}

LoopbackClient::LoopbackClient(std::uint16_t port, int receive_buffer_bytes,
                               std::uint32_t source_host)
    : socket_(static_cast<std::intptr_t>(
          connect_to(port, nullptr, receive_buffer_bytes, source_host))) {
    if (native(socket_) == kNone)
        socket_ = -1;
}

LoopbackClient::~LoopbackClient() {
    close();
}

bool LoopbackClient::wait(bool for_writing, int timeout_ms) {
    return wait_for(native(socket_), for_writing, timeout_ms);
}

// Reads until nothing is waiting, which relies on the socket being non-blocking. `ended` is only
// ever set to true, so callers initialise it themselves.
void LoopbackClient::take_available(bool* ended) {
    char buffer[65536];
    for (;;) {
        const auto n = ::recv(native(socket_), buffer, static_cast<int>(sizeof buffer), 0);
        if (n > 0) {
            received_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && would_block())
            return;
        *ended = true;  // an orderly end, or a reset
        return;
    }
}

bool LoopbackClient::send_all(std::string_view bytes) {
    if (!connected())
        return false;
    const auto give_up = Clock::now() + std::chrono::milliseconds(kWaitMs);
    bool ended = false;
    while (!bytes.empty() && Clock::now() < give_up) {
        const auto n =
            ::send(native(socket_), bytes.data(), static_cast<int>(bytes.size()), kSendFlags);
        if (n > 0) {
            // send() may take only part: if 60000 of 100000 bytes went out, the next round offers
            // the remaining 40000.
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && !would_block())
            return false;
        // The service may answer early and stop reading: take its answer meanwhile.
        take_available(&ended);
        if (ended)
            return false;
        wait(true, kReadSliceMs);
    }
    return bytes.empty();
}

std::string LoopbackClient::read_to_close(bool* closed) {
    bool ended = !connected();
    const auto give_up = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!ended && Clock::now() < give_up) {
        wait(false, kReadSliceMs);
        take_available(&ended);
    }
    if (closed)
        *closed = ended;
    // Hands the text over and leaves the buffer empty, so a later read does not return it again.
    return std::exchange(received_, {});
}

// The condition is tested before the first wait, so bytes kept from earlier calls can satisfy it
// at once. A timeout returns the same way as success, so the caller has to check the text. The
// reference is to the client's own buffer, which later reads change.
const std::string& LoopbackClient::read_until(const std::function<bool(std::string_view)>& enough,
                                              int timeout_ms, bool* closed) {
    bool ended = !connected();
    const auto give_up = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ended && !enough(received_) && Clock::now() < give_up) {
        wait(false, kReadSliceMs);
        take_available(&ended);
    }
    if (closed)
        *closed = ended;
    return received_;
}

bool LoopbackClient::take_at_most(std::size_t bytes) {
    if (!connected())
        return false;
    std::string buffer(bytes, '\0');
    const auto n = ::recv(native(socket_), buffer.data(), static_cast<int>(bytes), 0);
    if (n > 0) {
        received_.append(buffer.data(), static_cast<std::size_t>(n));
        return true;
    }
    // Nothing waiting still counts as open; 0 bytes or any other error means the other side is
    // gone.
    return n < 0 && would_block();
}

bool LoopbackClient::still_open() {
    if (!connected())
        return false;
    char byte;
    // MSG_PEEK leaves the byte queued, so a later read still gets it.
    const auto n = ::recv(native(socket_), &byte, 1, MSG_PEEK);
    return n > 0 || (n < 0 && would_block());
}

void LoopbackClient::reset() {
    if (!connected())
        return;
    // With linger on and a time of zero, closing drops unsent data and sends a reset; the option
    // must therefore be set before the close.
    linger abort_on_close{};
    abort_on_close.l_onoff = 1;
    abort_on_close.l_linger = 0;
    ::setsockopt(native(socket_), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&abort_on_close), sizeof abort_on_close);
    close();
}

void LoopbackClient::close() {
    if (connected())
        close_native(native(socket_));
    // Makes closing repeatable: the destructor calls it again after close() or reset(), and must
    // not close a descriptor number that has since been reused.
    socket_ = -1;
}

// If any step fails, port_ stays 0, which is also how the destructor knows there is nothing to
// close.
OtherListener::OtherListener() {
    start_sockets();
    const Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == kNone)
        return;
    // Binding to port 0 lets the system choose; getsockname() then overwrites this address with
    // the port it chose.
    sockaddr_in address = address_of(INADDR_ANY, 0);
    socklen_t length = sizeof address;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close_native(s);
        return;
    }
    socket_ = static_cast<std::intptr_t>(s);
    port_ = ntohs(address.sin_port);
}

OtherListener::~OtherListener() {
    if (port_ != 0)
        close_native(native(socket_));
}

#ifndef _WIN32
// Tries the descriptor numbers from 3, past the standard streams, up to 4095; those that are
// closed or no sockets fail getsockname() and are skipped.
int find_listener(std::uint16_t port) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t option_length = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            continue;
        if (address.sin_family != AF_INET || ntohs(address.sin_port) != port)
            continue;
        // Connections accepted from a listener share its local port, so the port alone is not
        // enough: SO_ACCEPTCONN holds only for the listening socket.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &option_length) == 0 &&
            listening)
            return fd;
    }
    return -1;
}
#endif
