#include "support/mosquitto_broker.h"

#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "support/file_tree.h"
#include "support/local_http.h"

namespace {

constexpr int kStartWaitMs = 10000;
constexpr std::chrono::milliseconds kStopWait{5000};

QString find_tool(const QString& name) {
    // Debian puts the broker in /usr/sbin, which an ordinary user's PATH may lack.
    const QString found =
        QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/usr/local/sbin"});
    return found.isEmpty() ? "/usr/sbin/" + name : found;
}

}  // namespace

MosquittoBroker::MosquittoBroker(const QString& folder, const QStringList& extra_config)
    : folder_(folder), config_path_(folder + "/mosquitto.conf"), port_(free_port()) {
    QStringList lines{QStringLiteral("listener %1 127.0.0.1").arg(port_),
                      QStringLiteral("persistence false"), QStringLiteral("log_dest stderr"),
                      QStringLiteral("log_type error"), QStringLiteral("log_type warning")};
    // Run as root, the broker would switch to its own user, who cannot read the test's folder.
    if (::geteuid() == 0)
        lines << QStringLiteral("user root");
    if (extra_config.isEmpty())
        lines << QStringLiteral("allow_anonymous true");
    lines << extra_config;
    write_file(config_path_, (lines.join('\n') + '\n').toUtf8());
    start();
}

MosquittoBroker::~MosquittoBroker() {
    stop();
}

bool MosquittoBroker::start() {
    stop();
    ++runs_;
    run_ = std::make_unique<LoggedRun>(folder_, QStringLiteral("mosquitto-%1").arg(runs_),
                                       find_tool("mosquitto"), QStringList{"-c", config_path_});
    return QTest::qWaitFor([&] { return !run_->process().running() || accepts_connections(port_); },
                           kStartWaitMs) &&
           run_->process().running();
}

void MosquittoBroker::stop() {
    if (!run_)
        return;
    run_->process().signal(SIGTERM);
    if (!run_->process().wait_for_exit(kStopWait))
        run_->process().signal(SIGKILL);
    run_->process().wait_for_exit(kStopWait);
    run_.reset();
}

QString MosquittoBroker::log() const {
    QString all;
    for (int i = 1; i <= runs_; ++i)
        all +=
            QString::fromUtf8(read_all(QStringLiteral("%1/mosquitto-%2.err").arg(folder_).arg(i)));
    return all;
}

bool write_mosquitto_password_file(const QString& path, const QString& user,
                                   const QString& password) {
    QFile::remove(path);
    QProcess tool;
    tool.start(find_tool("mosquitto_passwd"), {"-c", "-b", path, user, password});
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}
