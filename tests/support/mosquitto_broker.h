#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "support/logged_run.h"

// A real Mosquitto broker for one test: its own configuration file in the test's folder, a
// listener on 127.0.0.1 only, no persistence, started as a child process and stopped with the
// object. Stop and start again to play a broker restart; the port stays the same.
class MosquittoBroker {
public:
    // `extra_config` lines go after the listener (allow_anonymous, password_file, acl_file...);
    // without any, anonymous clients are allowed.
    MosquittoBroker(const QString& folder, const QStringList& extra_config = {});
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts the broker and waits (bounded) until it accepts connections.
    bool start();
    // SIGTERM, then SIGKILL if it is still there after a few seconds.
    void stop();

    quint16 port() const { return port_; }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port_); }
    QString log() const;

private:
    QString folder_;
    QString config_path_;
    quint16 port_ = 0;
    int runs_ = 0;
    std::unique_ptr<LoggedRun> run_;
};

// A Mosquitto password file with one user, made by mosquitto_passwd; false if that failed.
bool write_mosquitto_password_file(const QString& path, const QString& user,
                                   const QString& password);
