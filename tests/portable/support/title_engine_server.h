#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A title engine's side of a push connection for the tests, on 127.0.0.1 and the system's own
// sockets: one connection at a time, requests read as lines (CR LF or LF), each answered by
// `answer` (no bytes: no answer). It keeps what a real engine would fail on: a request sent
// while the one before was still unanswered.
class TitleEngineServer {
public:
    enum class Manner {
        answer,             // answers each request
        never_answer,       // accepts and reads, never answers
        close_after_reply,  // answers one request per connection, then closes it
    };
    using Answer = std::function<std::string(const std::string& line)>;

    explicit TitleEngineServer(Answer answer, Manner manner = Manner::answer);
    // A UDP receiver: each datagram is one "line", nothing is answered.
    static TitleEngineServer datagrams();
    ~TitleEngineServer();
    TitleEngineServer(TitleEngineServer&&) = delete;

    std::uint16_t port() const { return port_; }
    // Every request received, in order; datagrams as they came, lines without their end.
    std::vector<std::string> lines() const;
    // The lines from the `from`-th on, each with when it was read.
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> lines_since(
        std::size_t from) const;
    // Raw bytes as received, across connections.
    std::string bytes() const;
    // Waits until `enough` holds for the lines received so far (at most `timeout_ms`).
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& enough,
                  int timeout_ms = 5000) const;
    int connections() const { return connections_.load(); }
    // Requests that came while the one before was still unanswered.
    int overlapping() const { return overlapping_.load(); }
    // Closes the listening socket and any connection: the engine goes away.
    void stop();

private:
    struct Datagrams {};
    explicit TitleEngineServer(Datagrams);
    void serve();
    void serve_datagrams();
    void add_line(std::string line);

    Answer answer_;
    Manner manner_ = Manner::answer;
    std::uint16_t port_ = 0;  // before listener_: its initialiser sets it
    std::intptr_t listener_ = -1;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
    std::string bytes_;
    std::atomic<int> connections_{0};
    std::atomic<int> overlapping_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
