#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The serial link's state as the status answer names it, with the port it concerns. Written on
// the control thread at each change, read by the HTTP service thread; never on the serial path.
class SerialStatus {
public:
    // opening: headless retries a configured port it could not open yet.
    enum class State { disconnected, connected, read_error, reconnecting, opening };

    void set(State state, std::optional<std::string> port) {
        std::lock_guard lock(mutex_);
        state_ = state;
        port_ = std::move(port);
    }
    void set(State state) {
        std::lock_guard lock(mutex_);
        state_ = state;
    }

    struct Snapshot {
        State state;
        std::optional<std::string> port;
    };
    Snapshot snapshot() const {
        std::lock_guard lock(mutex_);
        return {state_, port_};
    }

    static std::string_view name(State state) {
        switch (state) {
            case State::connected:
                return "connected";
            case State::read_error:
                return "read_error";
            case State::reconnecting:
                return "reconnecting";
            case State::opening:
                return "opening";
            case State::disconnected:
                break;
        }
        return "disconnected";
    }

private:
    mutable std::mutex mutex_;
    State state_ = State::disconnected;
    std::optional<std::string> port_;
};
