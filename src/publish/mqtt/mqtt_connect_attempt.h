#pragma once

#include <memory>
#include <optional>
#include <string>

#include "publish/socket_descriptor.h"

class MqttSession;

// Starts a session's connection on a thread of its own, since connecting looks up the broker's
// name and a name server can take seconds to answer (or never). Whoever waits for the outcome
// polls descriptor() and can give the attempt up at any time: the thread then ends by itself
// when the lookup returns, and destroys the session, without anybody waiting for it.
class MqttConnectAttempt {
public:
    // Takes the session; the thread calls its connect() at once.
    explicit MqttConnectAttempt(std::unique_ptr<MqttSession> session);
    // Gives the attempt up if it is still running.
    ~MqttConnectAttempt();
    MqttConnectAttempt(const MqttConnectAttempt&) = delete;
    MqttConnectAttempt& operator=(const MqttConnectAttempt&) = delete;

    // Readable once the outcome is known; for socket_io::wait_ready().
    SocketDescriptor descriptor() const;
    bool finished() const;
    // Once finished: the session, connecting (its socket open, its CONNACK to come) or, with the
    // error, done. Nothing before.
    std::optional<std::string> error() const;
    std::unique_ptr<MqttSession> take_session();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
