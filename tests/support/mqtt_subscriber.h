#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <mutex>

struct mosquitto;

// A consumer on the test's broker, as graphics software would be: a libmosquitto client with
// the library's own network thread, subscribed to one topic filter, keeping every message it
// receives with the moment it arrived.
class MqttSubscriber {
public:
    struct Message {
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
        std::chrono::steady_clock::time_point received;
    };

    MqttSubscriber(quint16 port, const QByteArray& topic_filter);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // Waits (bounded) until the broker has confirmed the subscription.
    bool wait_subscribed(int timeout_ms = 10000);
    QList<Message> messages() const;
    // The payloads received on one topic, in order.
    QList<QByteArray> payloads(const QByteArray& topic) const;
    qsizetype count() const;

private:
    mosquitto* client_ = nullptr;
    QByteArray filter_;
    mutable std::mutex mutex_;
    QList<Message> messages_;
    bool subscribed_ = false;
};
