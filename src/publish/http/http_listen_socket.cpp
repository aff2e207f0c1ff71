#include "publish/http/http_listen_socket.h"
#include "text/operator_text.h"

#include "publish/socket_io.h"

#include <system_error>

#include "publish/native_socket.h"

namespace {

using NativeSocket = native_socket::Handle;
constexpr NativeSocket kNoSocket = native_socket::kNone;
using native_socket::last_error;

[[noreturn]] void fail(const char* call, int code) {
    throw ListenSocketError(std::string(call) + ": " + std::system_category().message(code), code);
}

// Closes the socket if a later step throws.
struct SocketGuard {
    NativeSocket s;
    ~SocketGuard() {
        if (s != kNoSocket)
            native_socket::close(s);
    }
};

void set_non_blocking(NativeSocket s) {
    if (!native_socket::set_non_blocking(s))
        fail(native_socket::kNonBlockingCall, last_error());
}

AcceptResult::Outcome classify_accept_error(int code) {
    using Outcome = AcceptResult::Outcome;
#ifdef _WIN32
    switch (code) {
        case WSAEWOULDBLOCK:
            return Outcome::none_pending;
        case WSAECONNRESET:
        case WSAEINTR:
        case WSAEINPROGRESS:
            return Outcome::retry;
        case WSAEMFILE:
        case WSAENOBUFS:
            return Outcome::exhausted;
        default:
            return Outcome::broken;
    }
#else
    switch (code) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return Outcome::none_pending;
        // A client that reset its connection before being accepted, and the network errors
        // Linux passes on from the new connection: only that client is affected.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case ETIMEDOUT:
#ifdef ENONET
        case ENONET:
#endif
            return Outcome::retry;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return Outcome::exhausted;
        default:
            return Outcome::broken;
    }
#endif
}

// After a stop, the server side of every answered poll sits in TIME_WAIT for a minute; on
// Linux and macOS only SO_REUSEADDR lets the service listen again on the same port at once (it
// never lets two live listeners share a port). On Windows the same option would let another
// program take the port over, so there the port is claimed exclusively instead.
void set_reuse_policy(NativeSocket s) {
    int on = 1;
#ifdef _WIN32
    const int option = SO_EXCLUSIVEADDRUSE;
#else
    const int option = SO_REUSEADDR;
#endif
    if (::setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        fail("setsockopt", last_error());
}

}  // namespace

void ListenSocket::open(std::uint16_t port, int backlog, const std::string& bind_address) {
    close();
#ifdef _WIN32
    WSADATA data;
    if (const int code = ::WSAStartup(MAKEWORD(2, 2), &data); code != 0)
        fail("WSAStartup", code);
#endif
#ifdef SOCK_CLOEXEC
    SocketGuard guard{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)};
#else
    SocketGuard guard{::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
#endif
    if (guard.s == kNoSocket)
        fail("socket", last_error());
    set_reuse_policy(guard.s);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!bind_address.empty() && ::inet_pton(AF_INET, bind_address.c_str(), &address.sin_addr) != 1)
        throw ListenSocketError(
            korvane_text("HttpListenSocket", "inet_pton: 无效的地址 ") + bind_address, 0);
    address.sin_port = htons(port);
    if (::bind(guard.s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("bind", last_error());
    if (::listen(guard.s, backlog) != 0)
        fail("listen", last_error());
    set_non_blocking(guard.s);
    socket_io::set_no_delay(static_cast<SocketDescriptor>(guard.s));

    socklen_t length = sizeof address;
    if (::getsockname(guard.s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("getsockname", last_error());
    port_ = ntohs(address.sin_port);
    descriptor_.store(static_cast<SocketDescriptor>(guard.s));
    guard.s = kNoSocket;
}

void ListenSocket::close() {
    close_descriptor(descriptor_.exchange(-1));
}

void ListenSocket::close_descriptor(SocketDescriptor descriptor) {
    if (descriptor != -1)
        native_socket::close(native_socket::of(descriptor));
}

AcceptResult ListenSocket::accept_one(SocketDescriptor listening_descriptor) {
    const auto listener = static_cast<NativeSocket>(listening_descriptor);
#if defined(__linux__)
    const NativeSocket s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
#else
    const NativeSocket s = ::accept(listener, nullptr, nullptr);
#endif
    if (s != kNoSocket)
        return {AcceptResult::Outcome::accepted, static_cast<SocketDescriptor>(s), {}};
    const int code = last_error();
    const AcceptResult::Outcome outcome = classify_accept_error(code);
    if (outcome == AcceptResult::Outcome::none_pending)
        return {outcome, -1, {}};
    return {outcome, -1, "accept: " + std::system_category().message(code)};
}
