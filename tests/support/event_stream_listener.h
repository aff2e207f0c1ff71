#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A client of /api/events on 127.0.0.1 that reads on a thread of its own from the moment it is
// made: the test may block (writing a console's bytes on time) while every event is still taken,
// with the moment it arrived.
class EventStreamListener {
public:
    using Clock = std::chrono::steady_clock;

    struct Event {
        QByteArray name;  // "time", "clock", "game"
        std::uint64_t id = 0;
        QByteArray data;
        Clock::time_point arrived;
    };

    explicit EventStreamListener(quint16 port,
                                 const QByteArray& target = QByteArrayLiteral("/api/events"));
    ~EventStreamListener();
    EventStreamListener(const EventStreamListener&) = delete;
    EventStreamListener& operator=(const EventStreamListener&) = delete;

    bool connected() const { return socket_ >= 0; }

    // The complete events of this name so far, in the order they came; comments (keep-alives)
    // left out. By default what a listener for the clock's time events sees.
    std::vector<Event> events(const QByteArray& name = QByteArrayLiteral("time")) const;

private:
    void read_until_stopped();
    void take_events(Clock::time_point now);

    int socket_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    QByteArray received_;
    qsizetype parsed_up_to_ = -1;  // where the next event starts; -1 until the head is complete
    std::vector<Event> events_;
    std::thread reader_;
};
