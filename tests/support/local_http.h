#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpSocket>
#include <memory>

// Plain HTTP clients on 127.0.0.1 for the service's tests: one connection per request, as the
// broadcast software polls. Every wait is bounded.

// A port that nothing listens on right now, picked by the system.
quint16 free_port();

// Sends the request, reading all the while, until the service closes the connection or the wait
// ends; a client that sends a megabyte can still take the answer. "<no connection>" if it could
// not connect. `closed` tells whether the service closed the connection.
QByteArray exchange(quint16 port, const QByteArray& request, bool* closed = nullptr);

// Reads until the service closes the connection or the wait ends.
QByteArray read_to_close(QTcpSocket& socket, bool* closed = nullptr);

// A GET of the target, as a poller sends it.
QByteArray http_get(quint16 port, const QByteArray& target);

// The "quarter_time" member of a time answer or an output file (either spacing); empty if none.
QString quarter_time_of(const QByteArray& answer);

bool accepts_connections(quint16 port);
bool refuses_connections(quint16 port);

// A connected client that sends nothing.
std::unique_ptr<QTcpSocket> open_silent(quint16 port);

// This process's listening descriptor on the port, or -1: a test can break it under the service
// the way a fault would.
int find_listener(quint16 port);
