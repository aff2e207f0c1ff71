#pragma once

// The few lines where sockets differ between POSIX and Windows, for the service's own socket
// code (the listening socket, the wake-up socket, the per-connection I/O).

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

#include "publish/socket_descriptor.h"

namespace native_socket {

#ifdef _WIN32
using Handle = SOCKET;
inline constexpr Handle kNone = INVALID_SOCKET;
inline int last_error() {
    return WSAGetLastError();
}
inline void close(Handle s) {
    ::closesocket(s);
}
#else
using Handle = int;
inline constexpr Handle kNone = -1;
inline int last_error() {
    return errno;
}
inline void close(Handle s) {
    ::close(s);
}
#endif

inline Handle of(SocketDescriptor descriptor) {
    return static_cast<Handle>(descriptor);
}

// False, with last_error() telling why, when the system refuses.
inline bool set_non_blocking(Handle s) {
#ifdef _WIN32
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
#else
    const int flags = ::fcntl(s, F_GETFL);
    return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
#endif
}

// The name of the call set_non_blocking() makes, for its error text.
#ifdef _WIN32
inline constexpr const char* kNonBlockingCall = "ioctlsocket";
#else
inline constexpr const char* kNonBlockingCall = "fcntl";
#endif

}  // namespace native_socket
