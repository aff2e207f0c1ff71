#include "publish/mqtt/mqtt_probe.h"
#include "text/operator_text.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "publish/mqtt/mqtt_connect_attempt.h"
#include "publish/mqtt/mqtt_password.h"
#include "publish/mqtt/mqtt_session.h"
#include "publish/mqtt/mqtt_topics.h"
#include "publish/socket_io.h"

namespace {

// Pumps the session's socket until `done` holds; the reason when the deadline passes first or
// the connection fails.
std::optional<std::string> pump_until(MqttSession& session,
                                      std::chrono::steady_clock::time_point deadline,
                                      const std::function<bool()>& done) {
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return korvane_text("MqttProbe", "代理服务器无应答");
        if (session.socket() < 0)
            return korvane_text("MqttProbe", "连接已关闭");
        const auto socket = static_cast<SocketDescriptor>(session.socket());
        std::vector<socket_io::Watch> watches{{socket}};
        if (session.want_write())
            watches.push_back({socket, true});
        std::string wait_error;
        if (!socket_io::wait_ready(watches, static_cast<int>(left.count()), wait_error))
            return wait_error;
        if (watches[0].ready)
            if (std::optional<std::string> error = session.read())
                return error;
        if (watches.size() > 1 && watches[1].ready)
            if (std::optional<std::string> error = session.write())
                return error;
    }
    return std::nullopt;
}

// Starts connecting (the broker's name looked up on the attempt's thread) and waits at most until
// the deadline; the session, connecting, comes back in `connected`.
std::optional<std::string> connect_within(std::unique_ptr<MqttSession> session,
                                          std::chrono::steady_clock::time_point deadline,
                                          std::unique_ptr<MqttSession>& connected,
                                          const std::string& host) {
    MqttConnectAttempt attempt(std::move(session));
    while (!attempt.finished()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return korvane_text("MqttProbe", "无法解析主机名 ") + host +
                   korvane_text("MqttProbe", ": 名称服务器无应答");
        std::vector<socket_io::Watch> ready{{attempt.descriptor()}};
        std::string wait_error;
        if (!socket_io::wait_ready(ready, static_cast<int>(left.count()), wait_error))
            return wait_error;
    }
    if (std::optional<std::string> error = attempt.error())
        return error;
    connected = attempt.take_session();
    return std::nullopt;
}

// Subscribes to `topic`, publishes a message only this test can have sent and waits for it.
bool publish_comes_back(MqttSession& session, const std::string& topic,
                        const std::string& client_id,
                        std::chrono::steady_clock::time_point deadline) {
    const std::string token =
        "korvane-test " + client_id + " " +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    bool came_back = false;
    if (session.subscribe(topic, 1, [&](const std::string& from, const std::string& payload) {
            came_back = came_back || (from == topic && payload == token);
        }))
        return false;
    // The publish follows the subscription on the same connection: the broker has the
    // subscription in place before it routes the message.
    if (session.publish(topic, token, 1, false))
        return false;
    return !pump_until(session, deadline, [&] { return came_back; });
}

}  // namespace

MqttProbeResult probe_mqtt_broker(const MqttSettings& settings, const std::string& host_name,
                                  std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (const std::optional<std::string> error = mqtt_settings_error(settings))
        return {false, *error};
    MqttConnectOptions options;
    options.url = std::get<MqttBrokerUrl>(parse_mqtt_broker_url(settings.url));
    // Its own client id: the running publisher's connection must not be pushed off the broker.
    options.client_id =
        (settings.client_id.empty() ? default_mqtt_client_id(host_name) : settings.client_id) +
        "-test";
    options.user = settings.user;
    const MqttPassword password = read_mqtt_password(settings.password_file);
    options.password = password.password;
    options.ca_file = settings.ca_file;
    std::string warning = password.warning ? "\n" + *password.warning : std::string();
    try {
        std::unique_ptr<MqttSession> session;
        std::optional<std::string> error =
            connect_within(std::make_unique<MqttSession>(options, [](int) {}), deadline, session,
                           options.url.host);
        if (!error)
            error = pump_until(*session, deadline, [&] { return session->accepted(); });
        if (error)
            return {false, korvane_text("MqttProbe", "连接失败: ") + settings.url + ": " + *error +
                               warning};
        const std::string prefix =
            settings.prefix.empty() ? default_mqtt_prefix(host_name) : settings.prefix;
        const bool echoed = publish_comes_back(
            *session, prefix + "/test", options.client_id,
            std::min(deadline, std::chrono::steady_clock::now() + kMqttProbeEchoWait));
        session->disconnect();
        session->write();
        if (!echoed)
            return {true, korvane_text("MqttProbe", "已连接，但无法确认发布权限: ") + settings.url +
                              warning};
        return {true, korvane_text("MqttProbe", "连接成功: ") + settings.url + warning};
    } catch (const std::exception& e) {
        return {false,
                korvane_text("MqttProbe", "连接失败: ") + settings.url + ": " + e.what() + warning};
    }
}
