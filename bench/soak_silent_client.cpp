// A client that connects to the HTTP time service and then says nothing, again every few
// seconds, as a stuck or half-open poller would. The service must close each such connection
// by itself (its request-head time-out) while it goes on answering the other pollers. Prints one
// line:
//   silent: opened N, closed by the service M (after min A s, max B s), never closed K,
//   connect failures F
// and exits 1 when a connect failed or a connection was still open after --hold-s.
//
//   soak_silent_client --port P --seconds S [--every-ms MS] [--hold-s H]
//
// Opens a connection every MS (default 3000) for S seconds, then waits for the open ones, each
// at most H seconds (default 15) after it was opened. Traffic goes to 127.0.0.1 only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Silent {
    int fd;
    Clock::time_point opened;
};

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

int main(int argc, char* argv[]) {
    int port = 0;
    int seconds = 0;
    int every_ms = 3000;
    int hold_s = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (arg == "--port")
            port = value;
        else if (arg == "--seconds")
            seconds = value;
        else if (arg == "--every-ms")
            every_ms = value;
        else if (arg == "--hold-s")
            hold_s = value;
    }
    if (port <= 0 || seconds <= 0 || seconds > 3600 || every_ms < 100 || hold_s <= 0) {
        std::fprintf(stderr, "usage: see the head of soak_silent_client.cpp\n");
        return 2;
    }

    const auto start = Clock::now();
    const auto stop_opening = start + std::chrono::seconds(seconds);
    const auto hold = std::chrono::seconds(hold_s);
    auto next_open = start;
    std::vector<Silent> open;
    int opened = 0;
    int closed_by_service = 0;
    int never_closed = 0;
    int connect_failures = 0;
    double min_s = 0;
    double max_s = 0;

    while (Clock::now() < stop_opening || !open.empty()) {
        const auto now = Clock::now();
        if (now >= next_open && now < stop_opening) {
            const int fd = connect_to(port);
            if (fd < 0) {
                ++connect_failures;
            } else {
                open.push_back({fd, now});
                ++opened;
            }
            next_open += std::chrono::milliseconds(every_ms);
        }
        std::vector<pollfd> watched;
        for (const Silent& s : open)
            watched.push_back({s.fd, POLLIN, 0});
        ::poll(watched.data(), watched.size(), 20);
        const auto after = Clock::now();
        for (std::size_t i = open.size(); i-- > 0;) {
            bool gone = false;
            if (watched[i].revents != 0) {
                char byte;
                const ssize_t n = ::recv(open[i].fd, &byte, 1, MSG_DONTWAIT);
                gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            }
            if (gone) {
                const double held = seconds_between(open[i].opened, after);
                min_s = closed_by_service == 0 ? held : std::min(min_s, held);
                max_s = std::max(max_s, held);
                ++closed_by_service;
            } else if (after - open[i].opened >= hold) {
                ++never_closed;
                gone = true;
            }
            if (gone) {
                ::close(open[i].fd);
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    std::printf(
        "silent: opened %d, closed by the service %d (after min %.2f s, max %.2f s), never "
        "closed %d, connect failures %d\n",
        opened, closed_by_service, min_s, max_s, never_closed, connect_failures);
    return never_closed == 0 && connect_failures == 0 ? 0 : 1;
}
