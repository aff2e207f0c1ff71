#include "publish/http/web_start_probes.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUdpSocket>
#include <exception>

namespace {

constexpr int kProbeTimeoutMs = 1000;
// Any routable public address: connecting a UDP socket to it sends nothing and only makes the
// system choose the outgoing interface.
constexpr const char* kRouteProbeAddress = "8.8.8.8";
constexpr quint16 kRouteProbePort = 80;
constexpr const char* kFallbackAddress = "127.0.0.1";

}  // namespace

bool web_port_is_taken(std::uint16_t port) {
    QTcpSocket probe;
    // Straight to the loopback address: a system proxy must never stand in for it.
    probe.setProxy(QNetworkProxy::NoProxy);
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    const bool connected = probe.waitForConnected(kProbeTimeoutMs);
    probe.abort();
    return connected;
}

std::string find_local_ip() {
    try {
        QUdpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress(QString::fromLatin1(kRouteProbeAddress)),
                             kRouteProbePort);
        if (!socket.waitForConnected(kProbeTimeoutMs))
            return kFallbackAddress;
        bool is_ipv4 = false;
        const quint32 address = socket.localAddress().toIPv4Address(&is_ipv4);
        socket.abort();
        if (!is_ipv4 || address == 0)
            return kFallbackAddress;
        return QHostAddress(address).toString().toStdString();
    } catch (const std::exception&) {
        return kFallbackAddress;
    }
}
