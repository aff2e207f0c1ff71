#include "publish/mqtt/mqtt_connect_attempt.h"

#include <mutex>
#include <thread>

#include "publish/mqtt/mqtt_session.h"
#include "publish/wake_socket.h"

// Owned by the attempt and by its thread, whichever lets go last.
struct MqttConnectAttempt::Shared {
    std::mutex mutex;
    std::unique_ptr<MqttSession> session;
    std::optional<std::string> error;
    bool finished = false;
    WakeSocket ready;
};

MqttConnectAttempt::MqttConnectAttempt(std::unique_ptr<MqttSession> session)
    : shared_(std::make_shared<Shared>()) {
    MqttSession* connecting = session.get();
    shared_->session = std::move(session);
    std::thread([shared = shared_, connecting] {
        std::optional<std::string> error;
        try {
            error = connecting->connect();
        } catch (const std::exception& e) {
            error = std::string(e.what());
        }
        std::lock_guard lock(shared->mutex);
        shared->error = std::move(error);
        shared->finished = true;
        shared->ready.signal();
    }).detach();
}

MqttConnectAttempt::~MqttConnectAttempt() = default;

SocketDescriptor MqttConnectAttempt::descriptor() const {
    return shared_->ready.descriptor();
}

bool MqttConnectAttempt::finished() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->finished;
}

std::optional<std::string> MqttConnectAttempt::error() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->error;
}

std::unique_ptr<MqttSession> MqttConnectAttempt::take_session() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->finished)
        return nullptr;
    return std::move(shared_->session);
}
