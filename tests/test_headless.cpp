// The real executable without a window: `korvane --headless`, a child process with its own
// settings file, a simulated console on a pseudo-terminal and the HTTP service on a free
// loopback port; no display.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include "settings/settings_document.h"
#include "support/child_process.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/pseudo_terminal.h"

namespace {

constexpr int kWaitMs = 15000;
// The close sequence stops the service (its loop looks every 50 ms) and the reader (every
// 10 ms); the issue's bound for the whole of it.
constexpr std::chrono::milliseconds kStopBound{2000};

// A child whose standard output and error go to files in the test's folder.
struct Run {
    QTemporaryDir& dir;
    std::unique_ptr<ChildProcess> process;

    Run(QTemporaryDir& folder, const QString& program, const QStringList& arguments,
        const QStringList& environment = {}, const QString& name = "korvane")
        : dir(folder) {
        const int out = open_file(name + ".out");
        const int err = open_file(name + ".err");
        process = std::make_unique<ChildProcess>(program, arguments,
                                                 ChildProcess::Streams{-1, out, err}, environment);
        ::close(out);
        ::close(err);
    }
    int open_file(const QString& name) {
        return ::open(QFile::encodeName(dir.filePath(name)).constData(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
};

QString output_of(QTemporaryDir& dir, const QString& name) {
    return QString::fromUtf8(read_all(dir.filePath(name)));
}

QByteArray settings_bytes(const QString& port, quint16 web_port, const QString& folder) {
    SettingsValues values;
    values.port = port.toStdString();
    values.device = "带网口设备";
    values.format = "JSON";
    values.path = folder.toStdString();
    values.web_port = web_port;
    return QByteArray::fromStdString(render_settings(values));
}

QString quarter_time_of(const QByteArray& answer) {
    static const QRegularExpression member(QStringLiteral("\"quarter_time\":\"([^\"]*)\""));
    const auto match = member.match(QString::fromUtf8(answer));
    return match.hasMatch() ? match.captured(1) : QString();
}

// The simulator on a pseudo-terminal of its own; its first line names the device.
QString start_simulator(QTemporaryDir& dir, std::unique_ptr<Run>& sim) {
    sim = std::make_unique<Run>(dir, QStringLiteral(KORVANE_CONSOLE_SIM),
                                QStringList{"--rate", "20", "--start", "12:00.0"}, QStringList{},
                                "sim");
    QString device;
    [[maybe_unused]] const bool named = QTest::qWaitFor(
        [&] {
            const auto match =
                QRegularExpression("^device: (\\S+)$", QRegularExpression::MultilineOption)
                    .match(output_of(dir, "sim.out"));
            if (match.hasMatch())
                device = match.captured(1);
            return !device.isEmpty();
        },
        kWaitMs);
    return device;
}

// True once no thread of the process maps a Qt platform plugin (the window's display side).
bool maps_platform_plugin(int pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/platforms/");
}

}  // namespace

class TestHeadless : public QObject {
    Q_OBJECT

private slots:
    // The running game reaches /api/time and the output file; SIGTERM ends the run cleanly.
    void follows_the_running_clock_and_stops_on_sigterm() {
        QTemporaryDir dir;
        std::unique_ptr<Run> sim;
        const QString device = start_simulator(dir, sim);
        QVERIFY2(!device.isEmpty(), qPrintable(output_of(dir, "sim.err")));
        const quint16 port = free_port();
        const QString config = dir.filePath("court.json");
        const QByteArray saved = settings_bytes(device + " - console", port, dir.filePath("out"));
        QVERIFY(write_file(config, saved));

        // No display at all: headless must not need one.
        Run korvane(dir, QStringLiteral(KORVANE_PROGRAM), {"--headless", "--config", config},
                    {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
        QVERIFY(korvane.process->started());

        QString first;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         first = quarter_time_of(http_get(port, "/api/time"));
                         return !first.isEmpty() && first != "00:00";
                     },
                     kWaitMs),
                 qPrintable(output_of(dir, "korvane.out")));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QString now = quarter_time_of(http_get(port, "/api/time"));
                return !now.isEmpty() && now != first;
            },
            kWaitMs));
        QVERIFY(QTest::qWaitFor(
            [&] { return read_all(dir.filePath("out/korvane.json")).contains("quarter_time"); },
            kWaitMs));
        QVERIFY(!maps_platform_plugin(korvane.process->pid()));

        QElapsedTimer stopping;
        stopping.start();
        QVERIFY(korvane.process->signal(SIGTERM));
        const std::optional<int> status = korvane.process->wait_for_exit(kStopBound);
        QVERIFY2(status, "still running 2 s after SIGTERM");
        QVERIFY(exited_with(*status, 0));
        qInfo("SIGTERM to exit: %lld ms", static_cast<long long>(stopping.elapsed()));

        const QString out = output_of(dir, "korvane.out");
        QVERIFY2(out.contains("] 配置加载成功\n") && out.contains("] 成功连接到串口 " + device) &&
                     out.contains("] Web服务已停止\n") && out.contains("HTTP服务器已停止\n") &&
                     out.contains("] 串口读取线程已结束，共读取 "),
                 qPrintable(out));
        QVERIFY(refuses_connections(port));
        // Headless never writes the settings file.
        QCOMPARE(read_all(config), saved);
    }

    // The port disappears under the running program (an adapter pulled out) and comes back
    // under the same name: the read fails, the port is opened again and frames flow.
    void port_that_vanishes_is_opened_again() {
        QTemporaryDir dir;
        const QString link = dir.filePath("console");
        auto first = std::make_unique<PseudoTerminal>();
        QVERIFY(first->is_open());
        QVERIFY(QFile::link(first->slave_path(), link));
        const quint16 port = free_port();
        const QString config = dir.filePath("config.json");
        QVERIFY(write_file(config, settings_bytes(link, port, dir.filePath("out"))));
        Run korvane(dir, QStringLiteral(KORVANE_PROGRAM), {"--headless", "--config", config});

        QVERIFY(QTest::qWaitFor([&] { return !first->slave_released(); }, kWaitMs));
        QVERIFY(QTest::qWaitFor(
            [&] {
                first->write(QByteArray::fromHex("21000A000010"));
                return quarter_time_of(http_get(port, "/api/time")) == "10:00";
            },
            kWaitMs));

        first->close_master();
        QVERIFY(QTest::qWaitFor(
            [&] { return output_of(dir, "korvane.out").contains("读取串口数据时出错: "); },
            kWaitMs));
        PseudoTerminal second;
        QVERIFY(second.is_open());
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(second.slave_path(), link));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         second.write(QByteArray::fromHex("21000B000010"));
                         return quarter_time_of(http_get(port, "/api/time")) == "11:00";
                     },
                     kWaitMs),
                 qPrintable(output_of(dir, "korvane.out")));
        QVERIFY(korvane.process->signal(SIGTERM));
        const std::optional<int> status = korvane.process->wait_for_exit(kStopBound);
        QVERIFY(status && exited_with(*status, 0));
    }

    // A port the system refuses this user: the log says what to do, once, after the failure
    // line. Root may open any device, so the program then runs as the unprivileged "nobody".
    void port_refused_for_permission_gets_a_hint_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("device refused for permission") << true;
        QTest::newRow("no such device") << false;
    }
    void port_refused_for_permission_gets_a_hint() {
        QFETCH(bool, refused);
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
        PseudoTerminal pty;
        QVERIFY(pty.is_open());
        QString device = dir.filePath("no-such-device");
        if (refused) {
            device = pty.slave_path();
            QCOMPARE(::chmod(QFile::encodeName(device).constData(), 0), 0);
        }
        const QString config = dir.filePath("config.json");
        QVERIFY(write_file(config, settings_bytes(device, free_port(), dir.filePath("out"))));
        QVERIFY(QFile::setPermissions(config, QFile::ReadOwner | QFile::ReadOther));
        QStringList command{QStringLiteral(KORVANE_PROGRAM), "--headless", "--config", config};
        if (::geteuid() == 0)
            command = QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups"} + command;
        Run korvane(dir,
                    ::geteuid() == 0 ? QStringLiteral("/usr/bin/setpriv") : command.takeFirst(),
                    command);

        const QString hint = "] 提示: 将当前用户加入 dialout 组并重新登录\n";
        const QString failed = "] 连接串口 " + device + " 失败: ";
        // The hint follows the failure at once; the service's start line comes a second later.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QString out = output_of(dir, "korvane.out");
                         return out.contains(hint) || out.contains("] Web服务已启动，访问地址: ");
                     },
                     kWaitMs),
                 qPrintable(output_of(dir, "korvane.out") + output_of(dir, "korvane.err")));
        const QString out = output_of(dir, "korvane.out");
        QCOMPARE(out.count(hint), refused ? 1 : 0);
        if (refused)
            QVERIFY2(out.indexOf(failed + "Permission denied\n") >= 0 &&
                         out.indexOf(failed) < out.indexOf(hint),
                     qPrintable(out));
        else
            QVERIFY2(out.contains(failed + "No such file or directory\n"), qPrintable(out));
        QVERIFY(korvane.process->signal(SIGTERM));
        const std::optional<int> status = korvane.process->wait_for_exit(kStopBound);
        QVERIFY(status && exited_with(*status, 0));
    }

    // Settings that cannot be used and a web port that cannot be bound are start failures.
    void start_failures_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("logged");
        const std::string bom_error = [] {
            try {
                parse_settings("\xEF\xBB\xBF{}");
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string();
        }();
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF{}")
            << "] 加载配置时出错: " + QString::fromStdString(bom_error);
        QTest::newRow("not JSON") << QByteArray("{port: 1") << "] 加载配置时出错: ";
        QTest::newRow("web port not a number")
            << QByteArray(R"({"web_port": "80a"})") << "] 启动Web服务时出错: 端口格式错误: ";
    }
    void start_failures() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const QString config = dir.filePath("config.json");
        QVERIFY(write_file(config, settings));
        Run korvane(dir, QStringLiteral(KORVANE_PROGRAM), {"--headless", "--config", config});
        const std::optional<int> status =
            korvane.process->wait_for_exit(std::chrono::milliseconds(kWaitMs));
        QVERIFY(status);
        QVERIFY(exited_with(*status, 1));
        QVERIFY2(output_of(dir, "korvane.out").contains(logged),
                 qPrintable(output_of(dir, "korvane.out")));
        QCOMPARE(read_all(config), settings);
    }

    void web_port_in_use_is_a_start_failure() {
        QTemporaryDir dir;
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::Any));
        const QString config = dir.filePath("config.json");
        QVERIFY(write_file(config, settings_bytes("", other.serverPort(), dir.filePath("out"))));
        Run korvane(dir, QStringLiteral(KORVANE_PROGRAM), {"--headless", "--config", config});
        const std::optional<int> status =
            korvane.process->wait_for_exit(std::chrono::milliseconds(kWaitMs));
        QVERIFY(status && exited_with(*status, 1));
        QVERIFY(output_of(dir, "korvane.out")
                    .contains(QStringLiteral("错误: 端口 %1 已被占用").arg(other.serverPort())));
    }

    // No settings file: the defaults, among them web port 8081.
    void missing_settings_file_runs_on_defaults() {
        if (!accepts_connections(8081) && refuses_connections(8081)) {
            QTemporaryDir dir;
            Run korvane(dir, QStringLiteral(KORVANE_PROGRAM),
                        {"--headless", "--config", dir.filePath("none.json")});
            QVERIFY(QTest::qWaitFor(
                [&] { return http_get(8081, "/api/time").contains("\"quarter_time\":\"00:00\""); },
                kWaitMs));
            QVERIFY(korvane.process->signal(SIGINT));
            const std::optional<int> status = korvane.process->wait_for_exit(kStopBound);
            QVERIFY(status && exited_with(*status, 0));
            const QString out = output_of(dir, "korvane.out");
            QVERIFY(!out.contains("配置加载") && !out.contains("尝试连接串口"));
            QVERIFY(!QFile::exists(dir.filePath("none.json")));
        } else {
            QSKIP("port 8081 is in use on this machine");
        }
    }

    void command_line_errors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown option") << QStringList{"--headles"} << "未知选项: --headles";
        QTest::newRow("missing value")
            << QStringList{"--headless", "--config"} << "--config 缺少文件路径";
    }
    void command_line_errors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        Run korvane(dir, QStringLiteral(KORVANE_PROGRAM), arguments);
        const std::optional<int> status =
            korvane.process->wait_for_exit(std::chrono::milliseconds(kWaitMs));
        QVERIFY(status && exited_with(*status, 2));
        const QString err = output_of(dir, "korvane.err");
        QVERIFY2(err.startsWith("korvane: " + reason + "\n") && err.contains("--headless"),
                 qPrintable(err));
    }

    void version_help_and_ports() {
        QTemporaryDir dir;
        for (const char* option : {"--version", "--help", "--list-ports"}) {
            Run korvane(dir, QStringLiteral(KORVANE_PROGRAM), {option});
            const std::optional<int> status =
                korvane.process->wait_for_exit(std::chrono::milliseconds(kWaitMs));
            QVERIFY(status && exited_with(*status, 0));
        }
        Run version(dir, QStringLiteral(KORVANE_PROGRAM), {"--version"});
        QVERIFY(version.process->wait_for_exit(std::chrono::milliseconds(kWaitMs)));
        QCOMPARE(output_of(dir, "korvane.out"), QStringLiteral("Korvane 2.0.4\n"));
    }
};

QTEST_GUILESS_MAIN(TestHeadless)
#include "test_headless.moc"
