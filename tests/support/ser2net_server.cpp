#include "support/ser2net_server.h"

#include <signal.h>

#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include "support/file_tree.h"
#include "support/local_http.h"

namespace {

constexpr int kStartWaitMs = 10000;
constexpr std::chrono::milliseconds kStopWait{5000};

}  // namespace

QString Ser2NetServer::program() {
    // Debian puts it in /usr/sbin, which an ordinary user's PATH may lack.
    const QString found =
        QStandardPaths::findExecutable("ser2net", {"/usr/sbin", "/usr/bin", "/usr/local/sbin"});
    return found.isEmpty() ? QStringLiteral("/usr/sbin/ser2net") : found;
}

Ser2NetServer::Ser2NetServer(const QString& folder, const QString& device)
    : folder_(folder), config_path_(folder + "/ser2net.yaml"), port_(free_port()) {
    // ser2net 4 opens the device when a client connects and closes it when the client goes, so
    // the pseudo-terminal's slave must exist by then, not at the start; the simulator holds its
    // master all along and sends only while someone has the slave open. "local": a
    // pseudo-terminal has no modem lines to wait for. The rest as the README advises for a
    // venue: each frame leaves when ser2net has it (nodelay), one client at a time, a new one
    // taking the line from the one before (kickolduser).
    const QString config = QStringLiteral(
                               "%YAML 1.1\n"
                               "---\n"
                               "connection: &console\n"
                               "  accepter: tcp(nodelay),127.0.0.1,%1\n"
                               "  connector: serialdev,%2,19200n81,local\n"
                               "  options:\n"
                               "    max-connections: 1\n"
                               "    kickolduser: true\n")
                               .arg(port_)
                               .arg(device);
    write_file(config_path_, config.toUtf8());
}

Ser2NetServer::~Ser2NetServer() {
    stop(SIGTERM);
}

bool Ser2NetServer::start() {
    stop(SIGTERM);
    ++runs_;
    // -d: in the foreground, its log on standard output; -u: no UUCP lock file in /var/lock for
    // the device, which would outlive a killed run and refuse the next.
    run_ = std::make_unique<LoggedRun>(
        folder_, QStringLiteral("ser2net-%1").arg(runs_), program(),
        QStringList{"-d", "-u", "-c", config_path_, "-P", folder_ + "/ser2net.pid"});
    return QTest::qWaitFor([&] { return !run_->process().running() || listens_on(port_); },
                           kStartWaitMs) &&
           run_->process().running();
}

void Ser2NetServer::stop(int signal_number) {
    if (!run_)
        return;
    run_->process().signal(signal_number);
    if (!run_->process().wait_for_exit(kStopWait))
        run_->process().signal(SIGKILL);
    run_->process().wait_for_exit(kStopWait);
    run_.reset();
}

QString Ser2NetServer::log() const {
    QString all;
    for (int i = 1; i <= runs_; ++i) {
        for (const char* stream : {"out", "err"})
            all += QString::fromUtf8(
                read_all(QStringLiteral("%1/ser2net-%2.%3").arg(folder_).arg(i).arg(stream)));
    }
    return all;
}

namespace {

// The rows of /proc/net/tcp and /proc/net/tcp6, each split into its fields: local and remote
// address, state, queues, then the timer ("02:000001F4": which timer, ticks left).
QList<QList<QByteArray>> tcp_table() {
    QList<QList<QByteArray>> rows;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 5)
                rows << fields.mid(1);
        }
    }
    return rows;
}

QByteArray port_suffix(quint16 port) {
    return QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
}

}  // namespace

bool listens_on(quint16 port) {
    for (const QList<QByteArray>& row : tcp_table()) {
        if (row[0].endsWith(port_suffix(port)) && row[2] == "0A")
            return true;
    }
    return false;
}

std::optional<long> keepalive_ticks_to(quint16 port) {
    constexpr const char* kEstablished = "01";
    constexpr const char* kKeepaliveTimer = "02";
    for (const QList<QByteArray>& row : tcp_table()) {
        const QList<QByteArray> timer = row[4].split(':');
        if (row[1] == "0100007F" + port_suffix(port) && row[2] == kEstablished &&
            timer.size() == 2 && timer[0] == kKeepaliveTimer)
            return timer[1].toLong(nullptr, 16);
    }
    return std::nullopt;
}

bool connecting_to(quint16 port) {
    constexpr const char* kSynSent = "02";
    for (const QList<QByteArray>& row : tcp_table()) {
        if (row[1] == "0100007F" + port_suffix(port) && row[2] == kSynSent)
            return true;
    }
    return false;
}
