#pragma once

#include <QJsonObject>
#include <QString>
#include <QWebSocket>
#include <memory>
#include <optional>

#include "support/logged_run.h"

// A real OBS Studio for one test: its own configuration (the WebSocket server on a free port,
// with a password or without), on an X server of its own (Xvfb) with software rendering. Kill
// and start again to play OBS crashing mid-game; the port stays the same. Not started until
// start().
class ObsStudio {
public:
    ObsStudio(const QString& folder, const QString& password = {});
    ~ObsStudio();
    ObsStudio(const ObsStudio&) = delete;
    ObsStudio& operator=(const ObsStudio&) = delete;

    // Starts OBS and waits (bounded) until its WebSocket server accepts connections.
    bool start();
    // SIGKILL: gone without a word, as in a crash.
    void kill();

    quint16 port() const { return port_; }
    QString url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(port_); }
    QString log() const;

private:
    QString folder_;
    QString password_;
    quint16 port_ = 0;
    int runs_ = 0;
    QString display_;
    std::unique_ptr<LoggedRun> x_server_;
    std::unique_ptr<LoggedRun> run_;
};

// A WebSocket client of OBS for the test's own requests (making inputs, reading them back),
// identified with the password when OBS asks for one. Every wait is bounded.
class ObsClient {
public:
    explicit ObsClient(const QString& url, const QString& password = {});

    bool identified() const { return identified_; }
    // The response's data, or nothing when OBS refused or did not answer.
    std::optional<QJsonObject> request(const QString& type, const QJsonObject& data = {});

private:
    QWebSocket socket_;
    bool identified_ = false;
    QJsonObject last_response_;
    int next_id_ = 0;
};
