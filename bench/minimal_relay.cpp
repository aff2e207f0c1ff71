// The floor for the processor time a frame costs: the least a relay of a console's frames can
// do. One thread polls the serial line and its listening socket, reads what came, takes the
// newest whole frame by the frame length alone (no decoding, no checks), writes it to every
// event-stream client (GET /api/events) and answers any other GET with it ({"data":[{"frame":
// "HEX"}]}, the shape the poll bench checks), closing the connection as /api/time does.
//
//   minimal_relay --serial PATH --port N [--frame-length L]
//
// Listens on 127.0.0.1 only; ends on SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kBacklog = 512;
constexpr std::size_t kMostRequestBytes = 4096;

volatile std::sig_atomic_t stopping = 0;

void on_stop(int) {
    stopping = 1;
}

struct Options {
    std::string serial;
    int port = 0;
    std::size_t frame_length = 7;
};

bool parse(int argc, char* argv[], Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--serial")
            o.serial = argv[i + 1];
        else if (arg == "--port")
            o.port = std::atoi(argv[i + 1]);
        else if (arg == "--frame-length")
            o.frame_length = static_cast<std::size_t>(std::atoi(argv[i + 1]));
        else
            return false;
    }
    return argc % 2 == 1 && !o.serial.empty() && o.port > 0 && o.frame_length > 0;
}

int open_line(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios raw{};
    if (::tcgetattr(fd, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    return fd;
}

int listen_on(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A whole write or none: a client that cannot take a frame at once is dropped.
bool send_all(int fd, const std::string& bytes) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return n == static_cast<ssize_t>(bytes.size());
}

std::string hex(const std::string& frame) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : frame) {
        text += digits[c >> 4];
        text += digits[c & 0xF];
    }
    return text;
}

struct Client {
    int fd;
    bool streaming = false;
    std::string request;
};

class Relay {
public:
    Relay(int line, int listener, std::size_t frame_length)
        : line_(line), listener_(listener), frame_length_(frame_length) {}

    void run() {
        std::vector<pollfd> polled;
        while (!stopping) {
            polled.assign({{line_, POLLIN, 0}, {listener_, POLLIN, 0}});
            for (const Client& client : clients_)
                polled.push_back({client.fd, POLLIN, 0});
            if (::poll(polled.data(), polled.size(), -1) < 0)
                continue;  // a signal: look at `stopping`
            if (polled[0].revents & POLLIN)
                read_line();
            if (polled[1].revents & POLLIN)
                accept_clients();
            // Clients accepted just now are not in `polled`; the next turn sees them.
            for (std::size_t i = 2; i < polled.size(); ++i) {
                if (polled[i].revents != 0)
                    serve(polled[i].fd);
            }
            drop_closed();
        }
    }

private:
    void read_line() {
        char buffer[4096];
        const ssize_t n = ::read(line_, buffer, sizeof buffer);
        if (n <= 0) {
            // The console's side went away: nothing more will come.
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                stopping = 1;
            return;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        if (pending_.size() < frame_length_)
            return;
        const std::size_t whole = pending_.size() / frame_length_ * frame_length_;
        newest_ = pending_.substr(whole - frame_length_, frame_length_);
        pending_.erase(0, whole);
        const std::string event = "event: time\ndata: " + hex(newest_) + "\n\n";
        for (Client& client : clients_) {
            if (client.streaming && !send_all(client.fd, event))
                close_client(client);
        }
    }

    void accept_clients() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            clients_.push_back({fd, false, {}});
        }
    }

    void serve(int fd) {
        for (Client& client : clients_) {
            if (client.fd == fd) {
                take_request(client);
                return;
            }
        }
    }

    void take_request(Client& client) {
        char buffer[2048];
        const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            close_client(client);
            return;
        }
        if (client.streaming)
            return;
        client.request.append(buffer, static_cast<std::size_t>(n));
        if (client.request.find("\r\n\r\n") == std::string::npos) {
            if (client.request.size() > kMostRequestBytes)
                close_client(client);
            return;
        }
        if (client.request.rfind("GET /api/events ", 0) == 0) {
            client.streaming = true;
            client.request.clear();
            if (!send_all(client.fd,
                          "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                          "Cache-Control: no-cache\r\n\r\n"))
                close_client(client);
            return;
        }
        // The answer in the request's own version, as Korvane's service gives it.
        const std::size_t line_end = client.request.find("\r\n");
        const bool old_version =
            line_end >= 8 && client.request.compare(line_end - 8, 8, "HTTP/1.0") == 0;
        const std::string body = "{\"data\":[{\"frame\":\"" + hex(newest_) + "\"}]}";
        send_all(client.fd, std::string(old_version ? "HTTP/1.0" : "HTTP/1.1") +
                                " 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                body);
        close_client(client);
    }

    static void close_client(Client& client) {
        if (client.fd >= 0)
            ::close(client.fd);
        client.fd = -1;
    }

    void drop_closed() {
        std::erase_if(clients_, [](const Client& c) { return c.fd < 0; });
    }

    int line_;
    int listener_;
    std::size_t frame_length_;
    std::string pending_;
    std::string newest_;
    std::vector<Client> clients_;
};

}  // namespace

int main(int argc, char* argv[]) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: see the head of minimal_relay.cpp\n");
        return 2;
    }
    struct sigaction stop {};
    stop.sa_handler = on_stop;
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);
    const int line = open_line(o.serial);
    const int listener = listen_on(o.port);
    if (line < 0 || listener < 0) {
        std::fprintf(stderr, "cannot open %s or listen on port %d: %s\n", o.serial.c_str(), o.port,
                     std::strerror(errno));
        return 1;
    }
    std::printf("relay: listening on 127.0.0.1:%d, frames of %zu bytes from %s\n", o.port,
                o.frame_length, o.serial.c_str());
    std::fflush(stdout);
    Relay(line, listener, o.frame_length).run();
    ::close(listener);
    ::close(line);
    return 0;
}
