#include "support/mqtt_subscriber.h"

#include <mosquitto.h>

#include <QTest>

MqttSubscriber::MqttSubscriber(quint16 port, const QByteArray& topic_filter)
    : filter_(topic_filter) {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_connect_callback_set(client_, [](mosquitto* client, void* self, int rc) {
        if (rc == 0)
            mosquitto_subscribe(client, nullptr, static_cast<MqttSubscriber*>(self)->filter_, 1);
    });
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
        auto* subscriber = static_cast<MqttSubscriber*>(self);
        std::lock_guard lock(subscriber->mutex_);
        subscriber->subscribed_ = true;
    });
    mosquitto_message_callback_set(
        client_, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto* subscriber = static_cast<MqttSubscriber*>(self);
            Message received{
                QByteArray(message->topic),
                QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
                message->retain, std::chrono::steady_clock::now()};
            std::lock_guard lock(subscriber->mutex_);
            subscriber->messages_.append(std::move(received));
        });
    mosquitto_loop_start(client_);
    mosquitto_connect_async(client_, "127.0.0.1", port, 10);
}

MqttSubscriber::~MqttSubscriber() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

bool MqttSubscriber::wait_subscribed(int timeout_ms) {
    return QTest::qWaitFor(
        [&] {
            std::lock_guard lock(mutex_);
            return subscribed_;
        },
        timeout_ms);
}

// A copy of its own, element by element under the lock: a shared copy of the list would be
// detached later outside it, reading elements the network thread moves when the list grows.
QList<MqttSubscriber::Message> MqttSubscriber::messages() const {
    std::lock_guard lock(mutex_);
    QList<Message> copy;
    copy.reserve(messages_.size());
    for (const Message& m : messages_)
        copy.append(m);
    return copy;
}

QList<QByteArray> MqttSubscriber::payloads(const QByteArray& topic) const {
    QList<QByteArray> found;
    for (const Message& m : messages())
        if (m.topic == topic)
            found.append(m.payload);
    return found;
}

qsizetype MqttSubscriber::count() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}
