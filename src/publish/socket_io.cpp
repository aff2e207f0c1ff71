#include "publish/socket_io.h"

#include "publish/native_socket.h"

#ifdef _WIN32
#include <mstcpip.h>
#else
#include <netinet/tcp.h>
#include <poll.h>
#endif

#include <system_error>

namespace socket_io {

namespace {

using NativeSocket = native_socket::Handle;

#ifdef _WIN32
bool would_block() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
bool interrupted() {
    return WSAGetLastError() == WSAEINTR;
}
#else
bool would_block() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}
bool interrupted() {
    return errno == EINTR;
}
#endif

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

NativeSocket native(SocketDescriptor descriptor) {
    return native_socket::of(descriptor);
}

}  // namespace

void set_no_delay(SocketDescriptor descriptor) {
    int on = 1;
    ::setsockopt(native(descriptor), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                 sizeof on);
}

void prepare_connection([[maybe_unused]] SocketDescriptor descriptor) {
#ifndef __linux__
    const NativeSocket s = native(descriptor);
    set_no_delay(descriptor);
#endif
#if !defined(_WIN32) && !defined(__linux__) && defined(SO_NOSIGPIPE)
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
#ifndef __linux__
    native_socket::set_non_blocking(s);
#endif
}

void limit_send_buffer(SocketDescriptor descriptor, int bytes) {
    ::setsockopt(native(descriptor), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                 sizeof bytes);
}

void set_keep_alive(SocketDescriptor descriptor, int idle_s, int interval_s,
                    [[maybe_unused]] int probes) {
    const NativeSocket s = native(descriptor);
#ifdef _WIN32
    // Windows takes idle and interval in milliseconds in one call and probes ten times.
    tcp_keepalive values{1, static_cast<ULONG>(idle_s) * 1000,
                         static_cast<ULONG>(interval_s) * 1000};
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
               nullptr);
#else
    auto set = [s](int level, int name, int value) {
        ::setsockopt(s, level, name, &value, sizeof value);
    };
    set(SOL_SOCKET, SO_KEEPALIVE, 1);
#if defined(TCP_KEEPIDLE)
    set(IPPROTO_TCP, TCP_KEEPIDLE, idle_s);
#elif defined(TCP_KEEPALIVE)
    set(IPPROTO_TCP, TCP_KEEPALIVE, idle_s);
#endif
    set(IPPROTO_TCP, TCP_KEEPINTVL, interval_s);
    set(IPPROTO_TCP, TCP_KEEPCNT, probes);
#endif
}

void acknowledge_at_once([[maybe_unused]] SocketDescriptor descriptor) {
#ifdef TCP_QUICKACK
    int on = 1;
    ::setsockopt(native(descriptor), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

IoResult receive(SocketDescriptor descriptor, char* buffer, std::size_t size) {
    for (;;) {
        const auto n = ::recv(native(descriptor), buffer, static_cast<int>(size), 0);
        if (n > 0)
            return {IoStatus::done, static_cast<std::size_t>(n)};
        if (n == 0)
            return {IoStatus::closed};
        if (interrupted())
            continue;
        return {would_block() ? IoStatus::would_block : IoStatus::failed};
    }
}

IoResult send(SocketDescriptor descriptor, const char* data, std::size_t size,
              [[maybe_unused]] bool more) {
    int flags = kSendFlags;
#ifdef MSG_MORE
    if (more)
        flags |= MSG_MORE;
#endif
    for (;;) {
        const auto n = ::send(native(descriptor), data, static_cast<int>(size), flags);
        if (n >= 0)
            return {IoStatus::done, static_cast<std::size_t>(n)};
        if (interrupted())
            continue;
        return {would_block() ? IoStatus::would_block : IoStatus::failed};
    }
}

bool wait_ready(std::vector<Watch>& watches, int timeout_ms, std::string& error) {
#ifdef _WIN32
    using PollEntry = WSAPOLLFD;
#else
    using PollEntry = pollfd;
#endif
    thread_local std::vector<PollEntry> entries;
    entries.clear();
    for (const Watch& w : watches) {
        PollEntry entry{};
        entry.fd = native(w.descriptor);
        entry.events = w.writable ? POLLOUT : POLLIN;
        entries.push_back(entry);
    }
#ifdef _WIN32
    // WSAPoll refuses an empty list (WSAEINVAL) where poll() waits: accepting paused for want of
    // descriptors, with no client open, would otherwise end the serving loop.
    if (entries.empty()) {
        if (timeout_ms > 0)
            ::Sleep(static_cast<DWORD>(timeout_ms));
        return true;
    }
    const int n = ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), timeout_ms);
    if (n < 0) {
        error = "WSAPoll: " + std::system_category().message(WSAGetLastError());
        return false;
    }
#else
    const int n = ::poll(entries.data(), entries.size(), timeout_ms);
    if (n < 0) {
        if (errno == EINTR)
            return true;
        error = "poll: " + std::system_category().message(errno);
        return false;
    }
#endif
    for (std::size_t i = 0; i < watches.size(); ++i)
        watches[i].ready = entries[i].revents != 0;
    return true;
}

std::string peer_address(SocketDescriptor descriptor) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(static_cast<native_socket::Handle>(descriptor),
                      reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (address.ss_family == AF_INET)
        raw = &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr;
    else if (address.ss_family == AF_INET6)
        raw = &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
    if (!raw || !::inet_ntop(address.ss_family, raw, text, sizeof text))
        return {};
    return text;
}

}  // namespace socket_io
