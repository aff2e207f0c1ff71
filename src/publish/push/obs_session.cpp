#include "publish/push/obs_session.h"
#include "text/operator_text.h"

#include <QCryptographicHash>
#include <QSocketNotifier>
#include <QUrl>

#include "publish/push/obs_push_target.h"
#include "publish/secret_file.h"

namespace {

QByteArray sha256_base64(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64();
}

int milliseconds(std::chrono::milliseconds ms) {
    return static_cast<int>(ms.count());
}

}  // namespace

std::string obs_authentication(const std::string& password, const std::string& salt,
                               const std::string& challenge) {
    const QByteArray secret = sha256_base64(QByteArray::fromStdString(password + salt));
    return sha256_base64(secret + QByteArray::fromStdString(challenge)).toStdString();
}

ObsIdentify obs_identify_for(const obs::Hello& hello, const std::string& password_file) {
    ObsIdentify identify;
    std::optional<std::string> authentication;
    if (hello.challenge) {
        const SecretRead secret = read_secret(password_file, "KORVANE_OBS_PASSWORD", "OBS");
        identify.warning = secret.warning;
        if (!secret.password) {
            identify.error = korvane_text(
                "ObsSession", "OBS要求密码，但没有配置 password_file 或 KORVANE_OBS_PASSWORD");
            return identify;
        }
        authentication = obs_authentication(*secret.password, hello.salt, *hello.challenge);
    }
    identify.message = obs::identify(authentication);
    return identify;
}

std::string obs_close_text(const QWebSocket& socket) {
    std::string text = korvane_text("ObsSession", "对方关闭了连接");
    if (!socket.closeReason().isEmpty())
        text += " (" + std::to_string(static_cast<int>(socket.closeCode())) + " " +
                socket.closeReason().toStdString() + ")";
    return text;
}

ObsSession::ObsSession(const PushTargetSettings& settings, PushInbox& inbox, PushReport& report,
                       std::atomic<bool>& wake_pending, WakeBell::Listener* bell)
    : settings_(settings),
      protocol_(settings.fields),
      inbox_(inbox),
      report_(report),
      wake_pending_(wake_pending),
      bell_(bell),
      socket_(QString(), QWebSocketProtocol::VersionLatest, this),
      retry_(this),
      deadline_(this),
      resend_(this) {
    socket_.setMaxAllowedIncomingMessageSize(ObsPushTarget::kLongestMessage);
    socket_.setMaxAllowedIncomingFrameSize(ObsPushTarget::kLongestMessage);
    retry_.setSingleShot(true);
    deadline_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &ObsSession::attempt);
    connect(&deadline_, &QTimer::timeout, this, &ObsSession::on_deadline);
    connect(&resend_, &QTimer::timeout, this, [this] {
        slots_.forget();
        send_next();
    });
    connect(&socket_, &QWebSocket::connected, this, &ObsSession::on_connected);
    connect(&socket_, &QWebSocket::textMessageReceived, this, &ObsSession::on_text);
    connect(&socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &ObsSession::on_error);
    connect(&socket_, &QWebSocket::disconnected, this, &ObsSession::on_disconnected);
}

void ObsSession::start() {
    if (bell_ != nullptr) {
        // Made here, on the session's thread, whose event loop watches it.
        auto* rung = new QSocketNotifier(static_cast<qintptr>(bell_->descriptor()),
                                         QSocketNotifier::Read, this);
        connect(rung, &QSocketNotifier::activated, this, [this] {
            bell_->drain();
            take_newest();
        });
    }
    attempt();
}

void ObsSession::close() {
    phase_ = Phase::idle;
    retry_.stop();
    deadline_.stop();
    resend_.stop();
    socket_.abort();
}

void ObsSession::take_newest() {
    wake_pending_.store(false, std::memory_order_release);
    if (std::optional<PushValues> values = inbox_.take())
        slots_.set_newest(protocol_.slot_values(*values));
    send_next();
}

void ObsSession::attempt() {
    report_.connecting();
    phase_ = Phase::opening;
    in_flight_.reset();
    deadline_.start(milliseconds(ObsPushTarget::kOpenTimeout));
    socket_.open(QUrl(QString::fromStdString(settings_.url)));
}

void ObsSession::on_connected() {
    if (phase_ != Phase::opening)
        return;
    phase_ = Phase::greeting;
    deadline_.start(milliseconds(ObsPushTarget::kReplyTimeout));
}

void ObsSession::on_text(const QString& text) {
    const std::optional<obs::Message> message = obs::parse(text.toStdString());
    if (!message)
        return;
    if (message->hello && phase_ == Phase::greeting) {
        answer_hello(*message->hello);
    } else if (message->identified && phase_ == Phase::greeting) {
        phase_ = Phase::identified;
        deadline_.stop();
        report_.connected();
        slots_.forget();
        resend_.start(milliseconds(ObsPushTarget::kResendPeriod));
        send_next();
    } else if (message->response && in_flight_ &&
               message->response->request_id == ObsProtocol::kRequestId) {
        deadline_.stop();
        slots_.settled(*in_flight_);
        in_flight_.reset();
        const PushReply reply{message->response->ok, message->response->text};
        report_.settled(&reply, std::chrono::steady_clock::now());
        send_next();
    }
}

void ObsSession::answer_hello(const obs::Hello& hello) {
    const ObsIdentify identify = obs_identify_for(hello, settings_.password_file);
    if (identify.warning && !password_warned_) {
        password_warned_ = true;
        report_.note(*identify.warning);
    }
    if (!identify.message) {
        end(identify.error);
        return;
    }
    socket_.sendTextMessage(QString::fromStdString(*identify.message));
}

void ObsSession::on_error() {
    if (phase_ == Phase::idle)
        return;
    end(socket_.errorString().toStdString());
}

void ObsSession::on_disconnected() {
    if (phase_ == Phase::idle)
        return;
    end(obs_close_text(socket_));
}

void ObsSession::on_deadline() {
    if (phase_ == Phase::opening)
        end(korvane_text("ObsSession", "连接超时"));
    else if (phase_ == Phase::greeting || in_flight_)
        end(std::to_string(ObsPushTarget::kReplyTimeout.count() / 1000) +
            korvane_text("ObsSession", "秒内没有应答"));
}

void ObsSession::end(const std::string& reason) {
    const bool was_identified = phase_ == Phase::identified;
    phase_ = Phase::idle;  // the abort's own signals are not a second end
    deadline_.stop();
    resend_.stop();
    in_flight_.reset();
    socket_.abort();
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::milliseconds delay =
        was_identified ? report_.lost(reason, now) : report_.attempt_failed(reason, now);
    retry_.start(milliseconds(delay));
}

void ObsSession::send_next() {
    if (phase_ != Phase::identified || in_flight_)
        return;
    const std::vector<std::size_t> changed = slots_.changed();
    if (changed.empty())
        return;
    in_flight_ = protocol_.request(slots_.newest(), changed);
    report_.sent();
    deadline_.start(milliseconds(ObsPushTarget::kReplyTimeout));
    socket_.sendTextMessage(QString::fromStdString(in_flight_->bytes));
}
