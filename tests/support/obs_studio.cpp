#include "support/obs_studio.h"

#include <signal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QTest>

#include "support/file_tree.h"
#include "support/local_http.h"

namespace {

constexpr int kStartWaitMs = 60000;
constexpr int kAnswerWaitMs = 5000;
constexpr std::chrono::milliseconds kStopWait{5000};

QByteArray sha256_base64(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64();
}

}  // namespace

ObsStudio::ObsStudio(const QString& folder, const QString& password)
    : folder_(folder), password_(password), port_(free_port()) {
    QDir().mkpath(folder_ + "/config/obs-studio");
    // No first-run wizard, no update check, the WebSocket server on.
    write_file(folder_ + "/config/obs-studio/global.ini",
               QStringLiteral("[General]\nFirstRun=false\nEnableAutoUpdates=false\n\n"
                              "[OBSWebSocket]\nFirstLoad=false\nServerEnabled=true\n"
                              "ServerPort=%1\nAlertsEnabled=false\nAuthRequired=%2\n"
                              "ServerPassword=%3\n")
                   .arg(port_)
                   .arg(password_.isEmpty() ? "false" : "true")
                   .arg(password_)
                   .toUtf8());
    // -displayfd: the X server picks a free display and says which.
    x_server_ = std::make_unique<LoggedRun>(
        folder_, "xvfb", QStringLiteral("/usr/bin/Xvfb"),
        QStringList{"-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
    static_cast<void>(QTest::qWaitFor(
        [&] {
            display_ = QString::fromUtf8(read_all(folder_ + "/xvfb.out")).trimmed();
            return !display_.isEmpty() || !x_server_->process().running();
        },
        kStartWaitMs));
}

ObsStudio::~ObsStudio() {
    kill();
    if (x_server_) {
        x_server_->process().signal(SIGTERM);
        x_server_->process().wait_for_exit(kStopWait);
    }
}

bool ObsStudio::start() {
    kill();
    if (display_.isEmpty())
        return false;
    ++runs_;
    run_ = std::make_unique<LoggedRun>(
        folder_, QStringLiteral("obs-%1").arg(runs_), QStringLiteral("/usr/bin/obs"),
        QStringList{"--disable-shutdown-check", "--minimize-to-tray", "--multi"},
        QStringList{"DISPLAY=:" + display_, "HOME=" + folder_,
                    "XDG_CONFIG_HOME=" + folder_ + "/config", "LIBGL_ALWAYS_SOFTWARE=1"});
    return QTest::qWaitFor([&] { return !run_->process().running() || accepts_connections(port_); },
                           kStartWaitMs) &&
           run_->process().running();
}

void ObsStudio::kill() {
    if (!run_)
        return;
    run_->process().signal(SIGKILL);
    run_->process().wait_for_exit(kStopWait);
    run_.reset();
}

QString ObsStudio::log() const {
    QString all;
    for (int i = 1; i <= runs_; ++i)
        all += QString::fromUtf8(read_all(QStringLiteral("%1/obs-%2.out").arg(folder_).arg(i)));
    return all;
}

ObsClient::ObsClient(const QString& url, const QString& password) {
    QObject::connect(
        &socket_, &QWebSocket::textMessageReceived, [this, password](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            const int op = message.value("op").toInt(-1);
            const QJsonObject d = message.value("d").toObject();
            if (op == 0) {
                QJsonObject identify{{"rpcVersion", 1}, {"eventSubscriptions", 0}};
                const QJsonObject auth = d.value("authentication").toObject();
                if (!auth.isEmpty()) {
                    const QByteArray secret =
                        sha256_base64(password.toUtf8() + auth.value("salt").toString().toUtf8());
                    identify["authentication"] = QString::fromUtf8(
                        sha256_base64(secret + auth.value("challenge").toString().toUtf8()));
                }
                socket_.sendTextMessage(
                    QString::fromUtf8(QJsonDocument(QJsonObject{{"op", 1}, {"d", identify}})
                                          .toJson(QJsonDocument::Compact)));
            } else if (op == 2) {
                identified_ = true;
            } else if (op == 7) {
                last_response_ = d;
            }
        });
    socket_.open(QUrl(url));
    static_cast<void>(QTest::qWaitFor([&] { return identified_; }, kAnswerWaitMs));
}

std::optional<QJsonObject> ObsClient::request(const QString& type, const QJsonObject& data) {
    const QString id = QStringLiteral("test-%1").arg(++next_id_);
    last_response_ = {};
    socket_.sendTextMessage(
        QString::fromUtf8(QJsonDocument(QJsonObject{{"op", 6},
                                                    {"d", QJsonObject{{"requestType", type},
                                                                      {"requestId", id},
                                                                      {"requestData", data}}}})
                              .toJson(QJsonDocument::Compact)));
    if (!QTest::qWaitFor([&] { return last_response_.value("requestId").toString() == id; },
                         kAnswerWaitMs))
        return std::nullopt;
    if (!last_response_.value("requestStatus").toObject().value("result").toBool())
        return std::nullopt;
    return last_response_.value("responseData").toObject();
}
