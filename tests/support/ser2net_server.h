#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "support/logged_run.h"

// A real ser2net (Debian's, 4.x) for one test: a raw TCP accepter on 127.0.0.1 and a free port
// serving one serial device, as a venue's serial device server serves the console's port. Its
// own configuration file in the test's folder; started as a child process in the foreground and
// stopped with the object. Stop and start again to play a server that goes away; the port stays
// the same.
class Ser2NetServer {
public:
    Ser2NetServer(const QString& folder, const QString& device);
    ~Ser2NetServer();
    Ser2NetServer(const Ser2NetServer&) = delete;
    Ser2NetServer& operator=(const Ser2NetServer&) = delete;

    // Starts it and waits (bounded) until it listens; false if it did not.
    bool start();
    // Sends the signal (SIGTERM: it closes its connections; SIGKILL: the system does), then
    // SIGKILL if it is still there after a few seconds.
    void stop(int signal_number);

    quint16 port() const { return port_; }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
    QString log() const;

    static QString program();

private:
    QString folder_;
    QString config_path_;
    quint16 port_ = 0;
    int runs_ = 0;
    std::unique_ptr<LoggedRun> run_;
};

// True while some socket of this machine listens on 127.0.0.1 (or any address) on the port.
// Read from /proc/net/tcp, without connecting: a probe connection would be a client of the
// server under test (ser2net opens the device for it and serves one client at a time).
bool listens_on(quint16 port);

// For an established connection of this machine to 127.0.0.1 on the port, the time until its
// keepalive timer fires, in the system's clock ticks (USER_HZ, 100 a second); nothing when no
// such connection has a keepalive timer running. From /proc/net/tcp.
std::optional<long> keepalive_ticks_to(quint16 port);

// True while a connection of this machine to 127.0.0.1 on the port is on its way (SYN sent, no
// answer yet).
bool connecting_to(quint16 port);
