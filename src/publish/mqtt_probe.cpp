#include "publish/mqtt_probe.h"

#include <poll.h>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

#include "publish/mqtt_connect_attempt.h"
#include "publish/mqtt_password.h"
#include "publish/mqtt_session.h"
#include "publish/mqtt_topics.h"

namespace {

std::optional<std::string> wait_for_answer(MqttSession& session,
                                           std::chrono::steady_clock::time_point deadline) {
    while (!session.accepted()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::string("代理服务器无应答");
        if (session.socket() < 0)
            return std::string("连接已关闭");
        pollfd fd{session.socket(),
                  static_cast<short>(POLLIN | (session.want_write() ? POLLOUT : 0)), 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        if (fd.revents & (POLLIN | POLLHUP | POLLERR))
            if (std::optional<std::string> error = session.read())
                return error;
        if (fd.revents & POLLOUT)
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
            return "无法解析主机名 " + host + ": 名称服务器无应答";
        pollfd ready{attempt.descriptor(), POLLIN, 0};
        ::poll(&ready, 1, static_cast<int>(left.count()));
    }
    if (std::optional<std::string> error = attempt.error())
        return error;
    connected = attempt.take_session();
    return std::nullopt;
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
            error = wait_for_answer(*session, deadline);
        if (error)
            return {false, "连接失败: " + settings.url + ": " + *error + warning};
        session->disconnect();
        session->write();
        return {true, "连接成功: " + settings.url + warning};
    } catch (const std::exception& e) {
        return {false, "连接失败: " + settings.url + ": " + e.what() + warning};
    }
}
