/*
 * Opens a loopback TCP connection, sends one GET and collects the server-sent events that come
 * back. The constructor connects and sends on the caller's thread, and the reader thread starts
 * only if both succeed. That thread polls the socket, appends what it reads to received_ and has
 * take_events() cut the bytes into events. events() copies the matching ones out under the same
 * mutex, so a test can ask while reading goes on.
 */
#include "support/event_stream_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QList>
#include <cerrno>

namespace {

// How often the reader looks whether it is to stop.
constexpr int kPollSliceMs = 20;

int connect_loopback(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, bytes.constData() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

}  // namespace

EventStreamListener::EventStreamListener(quint16 port, const QByteArray& target)
    : socket_(connect_loopback(port)) {
    if (socket_ < 0)
        return;
    if (!send_all(socket_, "GET " + target +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Accept: text/event-stream\r\n\r\n")) {
        ::close(socket_);
        socket_ = -1;
        return;
    }
    reader_ = std::thread([this] { read_until_stopped(); });
}

EventStreamListener::~EventStreamListener() {
    stop_ = true;
    // The join comes before the close because the reader still uses socket_ until it sees stop_,
    // at the latest after a poll slice. There is no thread to join when the constructor gave up.
    if (reader_.joinable())
        reader_.join();
    if (socket_ >= 0)
        ::close(socket_);
}

std::vector<EventStreamListener::Event> EventStreamListener::events(const QByteArray& name) const {
    std::lock_guard lock(mutex_);
    std::vector<Event> named;
    for (const Event& event : events_) {
        if (event.name == name)
            named.push_back(event);
    }
    return named;
}

void EventStreamListener::read_until_stopped() {
    char buffer[4096];
    while (!stop_) {
        pollfd readable{socket_, POLLIN, 0};
        const int ready = ::poll(&readable, 1, kPollSliceMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the service closed the stream
        // Taken before the lock, so that waiting for events() to finish its copy does not make the
        // arrival look later.
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex_);
        received_.append(buffer, n);
        take_events(now);
    }
}

// An event is complete at its blank line; it arrived with the read that brought that line.
void EventStreamListener::take_events(Clock::time_point now) {
    if (parsed_up_to_ < 0) {
        const qsizetype head_end = received_.indexOf("\r\n\r\n");
        if (head_end < 0)
            return;
        parsed_up_to_ = head_end + 4;
    }
    // With "id: 7\n\ndata: x" starting at 100, end is 105 and the next search starts at 107;
    // "data: x" stays unparsed until a later read brings its blank line.
    for (qsizetype end; (end = received_.indexOf("\n\n", parsed_up_to_)) >= 0;
         parsed_up_to_ = end + 2) {
        Event event{{}, 0, {}, now};
        bool is_event = false;
        for (const QByteArray& line :
             received_.mid(parsed_up_to_, end - parsed_up_to_).split('\n')) {
            if (line.startsWith("event: ")) {
                event.name = line.mid(7);
                is_event = true;
            } else if (line.startsWith("id: ")) {
                event.id = line.mid(4).toULongLong();
                is_event = true;
            } else if (line.startsWith("data: ")) {
                event.data = line.mid(6);
                is_event = true;
            }
        }
        if (is_event)
            events_.push_back(std::move(event));
    }
}
