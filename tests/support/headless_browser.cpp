#include "support/headless_browser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QThread>

#include "support/local_http.h"

namespace {

// A loaded machine may take its time to start a browser.
constexpr int kStartMs = 60000;
constexpr int kCallMs = 30000;

bool answer_complete(const QByteArray& answer) {
    const int head_end = answer.indexOf("\r\n\r\n");
    if (head_end < 0)
        return false;
    const QByteArray head = answer.left(head_end).toLower();
    const int at = head.indexOf("\r\ncontent-length:");
    if (at < 0)
        return false;
    const int end = head.indexOf("\r\n", at + 2);
    const qsizetype length = head.mid(at + 17, end < 0 ? -1 : end - at - 17).trimmed().toLongLong();
    return answer.size() - head_end - 4 >= length;
}

}  // namespace

HeadlessBrowser::HeadlessBrowser(int width, int height) {
    port_ = free_port();
    if (!QFile::exists(QStringLiteral("/usr/bin/chromedriver")) ||
        !QFile::exists(QStringLiteral("/usr/bin/chromium"))) {
        error_ =
            QStringLiteral("chromium or chromedriver is missing (scripts/setup installs them)");
        return;
    }
    // A shell leads the driver's process group and watches this process: should the test die
    // without its destructors (a time-out), the whole group, browser included, ends a second
    // later instead of living on.
    driver_ = std::make_unique<ChildProcess>(
        QStringLiteral("/bin/sh"),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("/usr/bin/chromedriver --port=\"$1\" & trap 'kill 0' EXIT; "
                                   "while kill -0 \"$2\" 2>/dev/null; do sleep 1; done"),
                    QStringLiteral("sh"), QString::number(port_),
                    QString::number(QCoreApplication::applicationPid())},
        ChildProcess::Streams{}, QStringList{}, true);
    if (!driver_->started()) {
        error_ = QStringLiteral("chromedriver did not start (scripts/setup installs it)");
        return;
    }
    QElapsedTimer timer;
    timer.start();
    while (!accepts_connections(port_) && timer.elapsed() < kStartMs && driver_->running())
        QThread::msleep(50);
    const QStringList arguments{
        QStringLiteral("--headless=new"),
        QStringLiteral("--no-sandbox"),  // tests run as root
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-dev-shm-usage"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-default-apps"),
        QStringLiteral("--disable-extensions"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--disable-domain-reliability"),
        QStringLiteral("--disable-client-side-phishing-detection"),
        QStringLiteral("--disable-crash-reporter"),
        QStringLiteral("--metrics-recording-only"),
        // Loopback is always reached directly; everything else would go to a proxy on the
        // discard port, where nothing listens, and no other name is looked up.
        QStringLiteral("--proxy-server=http://127.0.0.1:9"),
        QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"),
        QStringLiteral("--window-size=%1,%2").arg(width).arg(height),
        QStringLiteral("--user-data-dir=") + profile_.path(),
    };
    const QJsonObject options{{"binary", "/usr/bin/chromium"},
                              {"args", QJsonArray::fromStringList(arguments)}};
    const QJsonObject capabilities{
        {"alwaysMatch", QJsonObject{{"browserName", "chrome"}, {"goog:chromeOptions", options}}}};
    const QJsonValue value =
        call("POST", QStringLiteral("/session"), {{"capabilities", capabilities}}, kStartMs);
    session_ = value.toObject().value("sessionId").toString();
    if (session_.isEmpty() && error_.isEmpty())
        error_ = QStringLiteral("no session: ") + QJsonDocument(value.toObject()).toJson();
}

HeadlessBrowser::~HeadlessBrowser() {
    if (ready())
        call("DELETE", QStringLiteral("/session/") + session_, {}, kCallMs);
    // The driver's group, with whatever the browser left, goes with the driver.
    driver_.reset();
}

bool HeadlessBrowser::open(const QString& url) {
    call("POST", QStringLiteral("/session/%1/url").arg(session_), {{"url", url}}, kCallMs);
    return error_.isEmpty();
}

QJsonValue HeadlessBrowser::run(const QString& script) {
    return call("POST", QStringLiteral("/session/%1/execute/sync").arg(session_),
                {{"script", script}, {"args", QJsonArray{}}}, kCallMs);
}

QByteArray HeadlessBrowser::screenshot() {
    const QJsonValue value =
        call("GET", QStringLiteral("/session/%1/screenshot").arg(session_), {}, kCallMs);
    return QByteArray::fromBase64(value.toString().toLatin1());
}

QJsonValue HeadlessBrowser::call(const QByteArray& method, const QString& path,
                                 const QJsonObject& body, int timeout_ms) {
    error_.clear();
    const QByteArray payload =
        method == "POST" ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray();
    QByteArray request = method + ' ' + path.toUtf8() +
                         " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) +
                         "\r\nConnection: close\r\n";
    if (method == "POST") {
        request += "Content-Type: application/json\r\nContent-Length: " +
                   QByteArray::number(payload.size()) + "\r\n";
    }
    request += "\r\n" + payload;

    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
    QElapsedTimer timer;
    timer.start();
    QByteArray answer;
    if (socket.waitForConnected(kCallMs)) {
        socket.write(request);
        // The driver keeps the connection open: the answer ends with its length.
        while (!answer_complete(answer) && socket.state() == QAbstractSocket::ConnectedState &&
               timer.elapsed() < timeout_ms) {
            socket.waitForReadyRead(50);
            answer += socket.readAll();
        }
    }
    const int head_end = answer.indexOf("\r\n\r\n");
    const QJsonDocument document = QJsonDocument::fromJson(answer.mid(head_end + 4));
    if (head_end < 0 || !document.isObject()) {
        error_ = QStringLiteral("no answer from chromedriver to %1 within %2 ms: %3")
                     .arg(path)
                     .arg(timeout_ms)
                     .arg(QString::fromUtf8(answer.left(300)));
        return {};
    }
    const QJsonValue value = document.object().value("value");
    if (!answer.startsWith("HTTP/1.1 200"))
        error_ = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return value;
}
