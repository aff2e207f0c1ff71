/*
 * Plays the peer that a publisher connects or sends datagrams to, and records what arrives. A
 * thread started by the constructor polls its sockets in 20 ms steps, so that it notices stop_
 * soon. For TCP it serves one connection at a time, cuts the bytes into lines and may answer each;
 * for datagrams it only records. The test's thread reads copies of the records under mutex_.
 */
#include "support/title_engine_server.h"

#include <chrono>
#include <stdexcept>

#include "publish/http/http_listen_socket.h"
#include "publish/native_socket.h"
#include "publish/socket_io.h"

namespace {

using Clock = std::chrono::steady_clock;

std::intptr_t bound_socket(bool datagram, std::uint16_t& port) {
#ifdef _WIN32
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
#endif
    const native_socket::Handle s = ::socket(AF_INET, datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (s == native_socket::kNone)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* as_sockaddr = reinterpret_cast<sockaddr*>(&address);
    if (::bind(s, as_sockaddr, sizeof address) != 0 ||
        ::getsockname(s, as_sockaddr, &length) != 0 || (!datagram && ::listen(s, 4) != 0) ||
        !native_socket::set_non_blocking(s)) {
        native_socket::close(s);
        throw std::runtime_error("bind/listen");
    }
    // Hands back the port the system chose, since the bind asked for port 0. It is written while
    // listener_ is being initialised.
    port = ntohs(address.sin_port);
    return static_cast<std::intptr_t>(s);
}

bool readable(std::intptr_t socket, int timeout_ms) {
    std::vector<socket_io::Watch> watches{{socket}};
    std::string error;
    return socket_io::wait_ready(watches, timeout_ms, error) && watches[0].ready;
}

}  // namespace

TitleEngineServer::TitleEngineServer(Answer answer, Manner manner)
    : answer_(std::move(answer)), manner_(manner), listener_(bound_socket(false, port_)) {
    // Started in the body, when the members that serve() uses have been initialised.
    thread_ = std::thread([this] { serve(); });
}

TitleEngineServer::TitleEngineServer(Datagrams) : listener_(bound_socket(true, port_)) {
    thread_ = std::thread([this] { serve_datagrams(); });
}

TitleEngineServer TitleEngineServer::datagrams() {
    // The object is built directly in the caller's storage, without a move, so the `this` that its
    // thread captured stays valid.
    return TitleEngineServer(Datagrams{});
}

TitleEngineServer::~TitleEngineServer() {
    stop();
}

void TitleEngineServer::stop() {
    // The flag comes first, then the join, and only then the close: the thread polls the listener
    // until it ends. A second call finds nothing left to do.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ != -1) {
        ListenSocket::close_descriptor(listener_);
        listener_ = -1;
    }
}

std::vector<std::string> TitleEngineServer::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>>
TitleEngineServer::lines_since(std::size_t from) const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> since;
    // add_line() appends to both lists under one lock, so an index means the same line in each. A
    // start past the end gives an empty result.
    for (std::size_t i = from; i < lines_.size(); ++i)
        since.emplace_back(lines_[i], arrivals_[i]);
    return since;
}

std::string TitleEngineServer::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

bool TitleEngineServer::wait_for(const std::function<bool(const std::vector<std::string>&)>& enough,
                                 int timeout_ms) const {
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The predicate works on a copy with the mutex released, and is asked at least once even
        // with a timeout of 0.
        if (enough(lines()))
            return true;
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void TitleEngineServer::add_line(std::string line) {
    // Taken before the lock, so that waiting for a reader does not make the arrival look later.
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    arrivals_.push_back(now);
}

void TitleEngineServer::serve() {
    while (!stop_) {
        if (!readable(listener_, 20))
            continue;
        const native_socket::Handle accepted =
            ::accept(native_socket::of(listener_), nullptr, nullptr);
        if (accepted == native_socket::kNone)
            continue;
        const auto connection = static_cast<std::intptr_t>(accepted);
        native_socket::set_non_blocking(accepted);
        ++connections_;
        std::string buffer;
        bool open = true;
        // Further clients wait in the listen backlog until this connection ends.
        while (open && !stop_) {
            if (!readable(connection, 20))
                continue;
            char chunk[4096];
            const socket_io::IoResult got = socket_io::receive(connection, chunk, sizeof chunk);
            if (got.status == socket_io::IoStatus::would_block)
                continue;
            if (got.status != socket_io::IoStatus::done)
                break;
            buffer.append(chunk, got.bytes);
            {
                std::lock_guard lock(mutex_);
                // Raw bytes are kept as received, including a last line that never gets its line
                // end.
                bytes_.append(chunk, got.bytes);
            }
            // Takes out one complete line per round and leaves the rest for the next read:
            // "a\r\nb" yields the line "a", keeps "b" in the buffer and counts as overlapping.
            for (std::size_t end; open && (end = buffer.find('\n')) != std::string::npos;) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                // A client that waits for each answer has sent nothing more by now; one that
                // does not may have, in this read or already behind it.
                if (!buffer.empty() || readable(connection, 0))
                    ++overlapping_;
                // Recorded before the answer goes out, so a client that has its reply can rely on
                // the line being in lines().
                add_line(line);
                if (manner_ == Manner::never_answer)
                    continue;
                const std::string reply = answer_ ? answer_(line) : std::string();
                if (!reply.empty())
                    socket_io::send(connection, reply.data(), reply.size());
                // Applies even if the reply was empty; lines still in the buffer are then dropped.
                if (manner_ == Manner::close_after_reply)
                    open = false;
            }
        }
        ListenSocket::close_descriptor(connection);
    }
}

void TitleEngineServer::serve_datagrams() {
    while (!stop_) {
        if (!readable(listener_, 20))
            continue;
        char chunk[65536];
        const socket_io::IoResult got = socket_io::receive(listener_, chunk, sizeof chunk);
        if (got.status != socket_io::IoStatus::done)
            continue;
        {
            std::lock_guard lock(mutex_);
            bytes_.append(chunk, got.bytes);
        }
        // One datagram is one entry, with any line ends inside it kept.
        add_line(std::string(chunk, got.bytes));
    }
}
