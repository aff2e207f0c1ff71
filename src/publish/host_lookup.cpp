#include "publish/host_lookup.h"
#include "text/operator_text.h"

#ifndef _WIN32
#include <netdb.h>
#endif

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "publish/wake_socket.h"

struct HostLookup::Outcome {
    mutable std::mutex mutex;
    bool finished = false;
    std::vector<SocketAddress> addresses;
    std::optional<std::string> error;
};

namespace {

std::string lookup_error_text(int code) {
#ifdef _WIN32
    return socket_error_text(code);
#else
    return ::gai_strerror(code);
#endif
}

}  // namespace

std::string socket_error_text(int code) {
    return std::system_category().message(code);
}

HostLookup::HostLookup(std::string host, int port, bool datagram, std::shared_ptr<WakeSocket> wake)
    : outcome_(std::make_shared<Outcome>()) {
    std::thread([outcome = outcome_, host = std::move(host), port, datagram,
                 wake = std::move(wake)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = datagram ? SOCK_DGRAM : SOCK_STREAM;
        addrinfo* found = nullptr;
        const int code = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        std::vector<SocketAddress> addresses;
        for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
            if (a->ai_addrlen > sizeof(sockaddr_storage))
                continue;
            SocketAddress address;
            std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
            address.length = static_cast<socklen_t>(a->ai_addrlen);
            addresses.push_back(address);
        }
        if (found != nullptr)
            ::freeaddrinfo(found);
        {
            std::lock_guard lock(outcome->mutex);
            outcome->finished = true;
            outcome->addresses = std::move(addresses);
            if (code != 0)
                outcome->error = korvane_text("HostLookup", "无法解析主机名 ") + host + ": " +
                                 lookup_error_text(code);
            else if (outcome->addresses.empty())
                outcome->error = korvane_text("HostLookup", "无法解析主机名 ") + host +
                                 korvane_text("HostLookup", ": 没有地址");
        }
        wake->signal();
    }).detach();
}

HostLookup::~HostLookup() = default;

bool HostLookup::finished() const {
    std::lock_guard lock(outcome_->mutex);
    return outcome_->finished;
}

std::vector<SocketAddress> HostLookup::addresses() const {
    std::lock_guard lock(outcome_->mutex);
    return outcome_->addresses;
}

std::optional<std::string> HostLookup::error() const {
    std::lock_guard lock(outcome_->mutex);
    return outcome_->error;
}
