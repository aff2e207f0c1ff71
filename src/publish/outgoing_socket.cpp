#include "publish/outgoing_socket.h"

#include <stdexcept>

#include "publish/http/http_listen_socket.h"
#include "publish/native_socket.h"
#include "publish/socket_io.h"

namespace {

bool connect_in_progress(int code) {
#ifdef _WIN32
    return code == WSAEWOULDBLOCK;
#else
    return code == EINPROGRESS;
#endif
}

}  // namespace

OutgoingSocket::OutgoingSocket(const SocketAddress& address, bool datagram) {
    const native_socket::Handle s =
        ::socket(address.storage.ss_family, datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (s == native_socket::kNone)
        throw std::runtime_error("socket: " + socket_error_text(native_socket::last_error()));
    descriptor_ = static_cast<SocketDescriptor>(s);
    if (!native_socket::set_non_blocking(s)) {
        const int code = native_socket::last_error();
        ListenSocket::close_descriptor(descriptor_);
        throw std::runtime_error(std::string(native_socket::kNonBlockingCall) + ": " +
                                 socket_error_text(code));
    }
#ifndef _WIN32
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
#endif
    if (!datagram)
        socket_io::set_no_delay(descriptor_);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0)
        return;
    const int code = native_socket::last_error();
    if (!datagram && connect_in_progress(code)) {
        connecting_ = true;
        return;
    }
    ListenSocket::close_descriptor(descriptor_);
    throw std::runtime_error(socket_error_text(code));
}

OutgoingSocket::~OutgoingSocket() {
    ListenSocket::close_descriptor(descriptor_);
}

std::optional<std::string> OutgoingSocket::finish_connect() {
    connecting_ = false;
    int code = 0;
    socklen_t length = sizeof code;
    if (::getsockopt(native_socket::of(descriptor_), SOL_SOCKET, SO_ERROR,
                     reinterpret_cast<char*>(&code), &length) != 0)
        code = native_socket::last_error();
    if (code == 0)
        return std::nullopt;
    return socket_error_text(code);
}
