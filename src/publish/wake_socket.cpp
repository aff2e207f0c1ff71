#include "publish/wake_socket.h"

#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "publish/http_listen_socket.h"

namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
constexpr NativeSocket kNoSocket = INVALID_SOCKET;
int last_error() {
    return WSAGetLastError();
}
#else
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;
int last_error() {
    return errno;
}
#endif

[[noreturn]] void fail(const char* call, int code) {
    throw std::runtime_error(std::string(call) + ": " + std::system_category().message(code));
}

}  // namespace

WakeSocket::WakeSocket() {
#ifdef _WIN32
    WSADATA data;
    if (const int code = ::WSAStartup(MAKEWORD(2, 2), &data); code != 0)
        fail("WSAStartup", code);
#endif
    const NativeSocket s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s == kNoSocket)
        fail("socket", last_error());
    descriptor_ = static_cast<SocketDescriptor>(s);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* as_sockaddr = reinterpret_cast<sockaddr*>(&address);
    bool made = ::bind(s, as_sockaddr, sizeof address) == 0 &&
                ::getsockname(s, as_sockaddr, &length) == 0 &&
                ::connect(s, as_sockaddr, sizeof address) == 0;
#ifdef _WIN32
    u_long on = 1;
    made = made && ::ioctlsocket(s, FIONBIO, &on) == 0;
#else
    const int flags = ::fcntl(s, F_GETFL);
    made = made && flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(s, F_SETFD, FD_CLOEXEC) == 0;
#endif
    if (!made) {
        const int code = last_error();
        ListenSocket::close_descriptor(descriptor_);
        fail("wake-up socket", code);
    }
}

WakeSocket::~WakeSocket() {
    ListenSocket::close_descriptor(descriptor_);
}

void WakeSocket::signal() {
    if (pending_.exchange(true, std::memory_order_acq_rel))
        return;
    const char byte = 1;
    // A full buffer means a wake-up is waiting anyway.
    ::send(static_cast<NativeSocket>(descriptor_), &byte, 1, 0);
}

void WakeSocket::drain() {
    char buffer[64];
    for (int i = 0; i < 64; ++i) {
        if (::recv(static_cast<NativeSocket>(descriptor_), buffer, sizeof buffer, 0) <= 0)
            break;
    }
    // Cleared after reading: cleared before, a signal in between would leave it set with its
    // datagram already read, and no later signal would send one. What that signal announced was
    // queued before it, so the caller's look after drain() finds it.
    pending_.store(false, std::memory_order_release);
}
