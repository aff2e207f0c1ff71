#include "support/local_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTcpServer>

namespace {

constexpr int kWaitMs = 5000;
constexpr int kReadSliceMs = 20;

std::unique_ptr<QTcpSocket> connected_socket(quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    socket->waitForConnected(kWaitMs);
    return socket;
}

}  // namespace

quint16 free_port() {
    QTcpServer probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

QByteArray read_to_close(QTcpSocket& socket, bool* closed) {
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    // Waiting for bytes also sends what is still queued, so a long request goes out meanwhile.
    while (socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < kWaitMs) {
        socket.waitForReadyRead(kReadSliceMs);
        received += socket.readAll();
    }
    received += socket.readAll();
    if (closed)
        *closed = socket.state() != QAbstractSocket::ConnectedState;
    return received;
}

QByteArray exchange(quint16 port, const QByteArray& request, bool* closed) {
    const auto socket = connected_socket(port);
    if (socket->state() != QAbstractSocket::ConnectedState)
        return "<no connection>";
    socket->write(request);
    return read_to_close(*socket, closed);
}

QByteArray http_get(quint16 port, const QByteArray& target) {
    return exchange(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
}

bool accepts_connections(quint16 port) {
    return connected_socket(port)->state() == QAbstractSocket::ConnectedState;
}

bool refuses_connections(quint16 port) {
    const auto socket = connected_socket(port);
    return socket->state() != QAbstractSocket::ConnectedState &&
           socket->error() == QAbstractSocket::ConnectionRefusedError;
}

std::unique_ptr<QTcpSocket> open_silent(quint16 port) {
    return connected_socket(port);
}

int find_listener(quint16 port) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t option_length = sizeof listening;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            continue;
        if (address.sin_family != AF_INET || ntohs(address.sin_port) != port)
            continue;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &option_length) == 0 && listening)
            return fd;
    }
    return -1;
}

QString quarter_time_of(const QByteArray& answer) {
    static const QRegularExpression member(QStringLiteral("\"quarter_time\":\\s*\"([^\"]*)\""));
    const auto match = member.match(QString::fromUtf8(answer));
    return match.hasMatch() ? match.captured(1) : QString();
}
