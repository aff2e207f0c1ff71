// "测试连接" for OBS: the handshake, then GetVersion.
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include "publish/push/obs_protocol.h"
#include "publish/push/obs_push_target.h"
#include "publish/push/obs_session.h"
#include "publish/push/push_probe.h"
#include "text/operator_text.h"

PushProbeResult probe_obs_target(const PushTargetSettings& target,
                                 std::chrono::milliseconds timeout) {
    QEventLoop loop;
    QWebSocket socket;
    socket.setMaxAllowedIncomingMessageSize(ObsPushTarget::kLongestMessage);
    socket.setMaxAllowedIncomingFrameSize(ObsPushTarget::kLongestMessage);
    PushProbeResult result{false, korvane_text("ObsProbe", "连接失败: ") +
                                      std::to_string(timeout.count() / 1000) +
                                      korvane_text("ObsProbe", "秒内没有应答")};
    // The first outcome is the answer: the abort at the end closes the socket too, and its
    // "disconnected" must not turn a success into a failure.
    bool finished = false;
    auto finish = [&](bool ok, const std::string& text) {
        if (finished)
            return;
        finished = true;
        result = {ok, text};
        loop.quit();
    };
    QObject::connect(&socket, &QWebSocket::connected, &loop, [] {});
    QObject::connect(
        &socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &loop, [&] {
            finish(false,
                   korvane_text("ObsProbe", "连接失败: ") + socket.errorString().toStdString());
        });
    QObject::connect(&socket, &QWebSocket::disconnected, &loop, [&] {
        finish(false, korvane_text("ObsProbe", "连接失败: ") + obs_close_text(socket));
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString& text) {
        const std::optional<obs::Message> message = obs::parse(text.toStdString());
        if (!message)
            return;
        if (message->hello) {
            const ObsIdentify identify = obs_identify_for(*message->hello, target.password_file);
            if (!identify.message) {
                finish(false, korvane_text("ObsProbe", "连接失败: ") + identify.error);
                return;
            }
            socket.sendTextMessage(QString::fromStdString(*identify.message));
        } else if (message->identified) {
            socket.sendTextMessage(QString::fromStdString(obs::get_version("probe")));
        } else if (message->response && message->response->request_id == "probe") {
            finish(message->response->ok,
                   message->response->ok ? korvane_text("ObsProbe", "连接成功: ") + target.url
                                         : korvane_text("ObsProbe", "已连接，但OBS拒绝了请求: ") +
                                               message->response->text);
        }
    });
    QTimer::singleShot(static_cast<int>(timeout.count()), &loop, [&] { loop.quit(); });
    socket.open(QUrl(QString::fromStdString(target.url)));
    loop.exec();
    socket.abort();
    return result;
}
