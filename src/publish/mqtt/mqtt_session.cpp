#include "publish/mqtt/mqtt_session.h"
#include "text/operator_text.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "publish/mqtt/mqtt_refusal.h"

namespace {

void initialise_library() {
    // Never cleaned up: the library's OpenSSL state lives as long as the process.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string error_text(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    if (rc == MOSQ_ERR_TLS)
        return korvane_text("MqttSession", "TLS握手失败 (对方不是TLS服务，或证书无法验证)");
    if (rc == MOSQ_ERR_CONN_LOST)
        return korvane_text("MqttSession", "连接被对方关闭");
    return mosquitto_strerror(rc);
}

}  // namespace

MqttSession::MqttSession(const MqttConnectOptions& options, ConnackSink connack)
    : url_(options.url), keepalive_s_(options.keepalive_s), connack_(std::move(connack)) {
    initialise_library();
    client_ = mosquitto_new(options.client_id.c_str(), true, this);
    if (!client_)
        throw std::runtime_error(korvane_text("MqttSession", "无法创建MQTT客户端"));
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int rc) {
        auto* session = static_cast<MqttSession*>(self);
        session->accepted_ = rc == 0;
        if (rc != 0)
            session->refused_ = rc;
        session->connack_(rc);
    });
    mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int id) {
        auto* session = static_cast<MqttSession*>(self);
        if (session->in_flight_.erase(id) == 0 && session->publishing_)
            session->done_while_publishing_ = true;
    });
    mosquitto_message_callback_set(
        client_, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto* session = static_cast<MqttSession*>(self);
            if (!session->messages_ || !message->topic)
                return;
            const std::string payload(static_cast<const char*>(message->payload),
                                      message->payload ? message->payloadlen : 0);
            session->messages_(message->topic, payload);
        });
    // MQTT 3.1.1 allows no password without a user name.
    if (!options.user.empty()) {
        const char* password = options.password ? options.password->c_str() : nullptr;
        mosquitto_username_pw_set(client_, options.user.c_str(), password);
    }
    if (!options.will_topic.empty())
        mosquitto_will_set(client_, options.will_topic.c_str(),
                           static_cast<int>(options.will_payload.size()),
                           options.will_payload.data(), 1, true);
    if (url_.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (options.ca_file.empty())
            rc = mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(client_, options.ca_file.c_str(), nullptr, nullptr, nullptr,
                                   nullptr);
        if (rc == MOSQ_ERR_NOT_SUPPORTED) {
            // A libmosquitto built without TLS (the Windows build's): say so, not "CA file".
            mosquitto_destroy(client_);
            throw std::runtime_error(
                korvane_text("MqttSession", "此版本的MQTT客户端不支持TLS, 无法连接 mqtts://"));
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            mosquitto_destroy(client_);
            throw std::runtime_error(korvane_text("MqttSession", "无法使用CA文件 ") +
                                     options.ca_file + ": " + error_text(rc));
        }
    }
}

MqttSession::~MqttSession() {
    mosquitto_destroy(client_);
}

std::optional<std::string> MqttSession::connect() {
    const int rc = mosquitto_connect_async(client_, url_.host.c_str(), url_.port, keepalive_s_);
    if (rc == MOSQ_ERR_SUCCESS)
        return std::nullopt;
    if (rc == MOSQ_ERR_EAI)
        return korvane_text("MqttSession", "无法解析主机名 ") + url_.host;
    return error_text(rc);
}

int MqttSession::socket() const {
    return mosquitto_socket(client_);
}

bool MqttSession::want_write() const {
    return mosquitto_want_write(client_);
}

std::optional<std::string> MqttSession::step_result(int rc) {
    if (refused_)
        return mqtt_refusal_text(*refused_);
    if (rc == MOSQ_ERR_SUCCESS && socket() >= 0)
        return std::nullopt;
    if (rc == MOSQ_ERR_SUCCESS)
        return korvane_text("MqttSession", "连接已关闭");
    return error_text(rc);
}

std::optional<std::string> MqttSession::read() {
    return step_result(mosquitto_loop_read(client_, 1));
}

std::optional<std::string> MqttSession::write() {
    return step_result(mosquitto_loop_write(client_, 1));
}

std::optional<std::string> MqttSession::misc() {
    return step_result(mosquitto_loop_misc(client_));
}

std::optional<std::string> MqttSession::publish(const std::string& topic,
                                                const std::string& payload, int qos, bool retain,
                                                int* id) {
    int message_id = 0;
    publishing_ = true;
    done_while_publishing_ = false;
    const int rc = mosquitto_publish(client_, &message_id, topic.c_str(),
                                     static_cast<int>(payload.size()), payload.data(), qos, retain);
    publishing_ = false;
    if (id)
        *id = message_id;
    if (rc != MOSQ_ERR_SUCCESS)
        return error_text(rc);
    if (!done_while_publishing_)
        in_flight_.emplace(message_id, std::chrono::steady_clock::now());
    return std::nullopt;
}

std::optional<std::chrono::steady_clock::time_point> MqttSession::oldest_in_flight() const {
    std::optional<std::chrono::steady_clock::time_point> oldest;
    for (const auto& [id, handed_over] : in_flight_) {
        if (!oldest || handed_over < *oldest)
            oldest = handed_over;
    }
    return oldest;
}

std::optional<std::string> MqttSession::subscribe(const std::string& topic, int qos,
                                                  MessageSink sink) {
    messages_ = std::move(sink);
    const int rc = mosquitto_subscribe(client_, nullptr, topic.c_str(), qos);
    if (rc == MOSQ_ERR_SUCCESS)
        return std::nullopt;
    return error_text(rc);
}

void MqttSession::disconnect() {
    mosquitto_disconnect(client_);
}
