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
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include "settings/settings_document.h"
#include "support/child_process.h"
#include "support/console_player.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/logged_run.h"
#include "support/pseudo_terminal.h"
#include "timer/frame_decoder.h"

namespace {

constexpr int kWaitMs = 15000;
// The close sequence stops the service (its loop looks every 50 ms) and the reader (every
// 10 ms); a service manager waits this long before it kills.
constexpr std::chrono::milliseconds kStopBound{2000};

QByteArray settings_bytes(const QString& port, quint16 web_port, const QString& folder) {
    SettingsValues values;
    values.port = port.toStdString();
    values.device = "带网口设备";
    values.format = "JSON";
    values.path = folder.toStdString();
    values.web_port = web_port;
    return QByteArray::fromStdString(render_settings(values));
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
        QString device;
        const auto sim = start_console_simulator(dir.path(), QStringLiteral(KORVANE_CONSOLE_SIM),
                                                 {"--rate", "20", "--start", "12:00.0"}, device);
        QVERIFY2(!device.isEmpty(), qPrintable(sim->err()));
        const quint16 port = free_port();
        const QString config = dir.filePath("court.json");
        const QByteArray saved = settings_bytes(device + " - console", port, dir.filePath("out"));
        QVERIFY(write_file(config, saved));

        // No display at all: headless must not need one.
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                          {"--headless", "--config", config},
                          {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
        QVERIFY(korvane.process().started());

        QString first;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         first = quarter_time_of(http_get(port, "/api/time"));
                         return !first.isEmpty() && first != "00:00";
                     },
                     kWaitMs),
                 qPrintable(korvane.out()));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QString now = quarter_time_of(http_get(port, "/api/time"));
                return !now.isEmpty() && now != first;
            },
            kWaitMs));
        QVERIFY(QTest::qWaitFor(
            [&] { return read_all(dir.filePath("out/korvane.json")).contains("quarter_time"); },
            kWaitMs));
        QVERIFY(!maps_platform_plugin(korvane.process().pid()));

        QElapsedTimer stopping;
        stopping.start();
        QVERIFY(korvane.process().signal(SIGTERM));
        const std::optional<int> status = korvane.process().wait_for_exit(kStopBound);
        QVERIFY2(status, "still running 2 s after SIGTERM");
        QVERIFY(exited_with(*status, 0));
        qInfo("SIGTERM to exit: %lld ms", static_cast<long long>(stopping.elapsed()));

        const QString out = korvane.out();
        QVERIFY2(out.contains("] 配置加载成功\n") && out.contains("] 成功连接到串口 " + device) &&
                     out.contains("] Web服务已停止\n") && out.contains("HTTP服务器已停止\n") &&
                     out.contains("] 串口读取线程已结束，共读取 "),
                 qPrintable(out));
        QVERIFY(refuses_connections(port));
        // Headless never writes the settings file.
        QCOMPARE(read_all(config), saved);
    }

    // A console behind an adapter that cuts every frame in two at a random byte, the pieces up to
    // 20 ms apart. What goes on air is only ever a whole frame that was sent, in the order sent:
    // never a tail, a head or two frames joined. Once the console is learned from the whole frames
    // at the start, nearly every cut frame is joined again and goes on air.
    void split_frames_publish_only_whole_frames() {
        constexpr int kWholeFrames = 20;
        constexpr int kFrames = 100;
        constexpr int kSplitFrames = kFrames - kWholeFrames;
        QTemporaryDir dir;
        QString device;
        const auto sim = start_console_simulator(
            dir.path(), QStringLiteral(KORVANE_CONSOLE_SIM),
            {"--wait-open", "--count", QString::number(kFrames), "--rate", "20", "--frame-bytes",
             "9", "--split-random", "20", "--split-from", QString::number(kWholeFrames + 1),
             "--seed", "20261215", "--start", "12:00.0", "--verbose"},
            device);
        QVERIFY2(!device.isEmpty(), qPrintable(sim->err()));
        const quint16 port = free_port();
        const QString config = dir.filePath("config.json");
        QVERIFY(write_file(config, settings_bytes(device, port, dir.filePath("out"))));
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                          {"--headless", "--config", config});

        const std::optional<int> sim_status =
            sim->process().wait_for_exit(std::chrono::seconds(30));
        QVERIFY2(sim_status && exited_with(*sim_status, 0), qPrintable(sim->err()));
        // The simulator's exit hangs up the line once the reader has taken every byte.
        QVERIFY2(QTest::qWaitFor([&] { return korvane.out().contains("读取串口数据时出错: "); },
                                 kWaitMs),
                 qPrintable(korvane.out()));

        static const QRegularExpression sent_line(QStringLiteral("^#\\d+ ([0-9A-F ]+?)  "),
                                                  QRegularExpression::MultilineOption);
        QStringList sent;
        for (const auto& match : sent_line.globalMatch(sim->err()))
            sent << match.captured(1);
        QCOMPARE(sent.size(), kFrames);
        QVERIFY(sim->err().count("(split after ") == kSplitFrames);

        static const QRegularExpression decoded_line(QStringLiteral("\\] 解析数据数组: (.*)$"),
                                                     QRegularExpression::MultilineOption);
        static const QRegularExpression list_marks(QStringLiteral("[\\[\\]',]"));
        const QString out = korvane.out();
        qsizetype next = 0;
        std::optional<qsizetype> first_on_air;
        QString last_decoded;
        int split_frames_decoded = 0;
        for (const auto& match : decoded_line.globalMatch(out)) {
            const QString frame = match.captured(1).remove(list_marks);
            const qsizetype at = sent.indexOf(frame, next);
            QVERIFY2(at >= 0,
                     qPrintable("decoded, but not a frame sent, or out of order: " + frame));
            first_on_air = first_on_air.value_or(at);
            last_decoded = frame;
            next = at + 1;
            split_frames_decoded += at >= kWholeFrames ? 1 : 0;
        }
        QVERIFY2(first_on_air && *first_on_air < kWholeFrames, qPrintable(out));
        // A frame whose pieces lay far apart waits for the quiet behind it; when the next frame
        // comes first it is held back, so a few of the widest cuts never go on air.
        QVERIFY2(split_frames_decoded >= kSplitFrames * 4 / 5,
                 qPrintable(QStringLiteral("%1 of %2 cut frames on air")
                                .arg(split_frames_decoded)
                                .arg(kSplitFrames)));
        QVERIFY(!out.contains("数据解析失败"));
        // Most pieces came more than the quiet gap apart and were reads of their own.
        QVERIFY(out.count("] 读取 #") > kFrames + kSplitFrames / 4);

        const DecodeResult last =
            decode_groups(split_frame_groups(last_decoded.toStdString()), "带网口设备");
        QVERIFY(std::holds_alternative<TimerReading>(last));
        QCOMPARE(quarter_time_of(http_get(port, "/api/time")),
                 QString::fromStdString(std::get<TimerReading>(last).output_quarter_time));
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
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                          {"--headless", "--config", config});

        QVERIFY(QTest::qWaitFor([&] { return !first->slave_released(); }, kWaitMs));
        QVERIFY(console_player::play_until(*first, QByteArray::fromHex("21000A000010"), [&] {
            return quarter_time_of(http_get(port, "/api/time")) == "10:00";
        }));

        first->close_master();
        QVERIFY(QTest::qWaitFor([&] { return korvane.out().contains("读取串口数据时出错: "); },
                                kWaitMs));
        PseudoTerminal second;
        QVERIFY(second.is_open());
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(second.slave_path(), link));
        QVERIFY(QTest::qWaitFor([&] { return !second.slave_released(); }, kWaitMs));
        QVERIFY2(console_player::play_until(
                     second, QByteArray::fromHex("21000B000010"),
                     [&] { return quarter_time_of(http_get(port, "/api/time")) == "11:00"; }),
                 qPrintable(korvane.out()));
        QVERIFY(korvane.process().signal(SIGTERM));
        const std::optional<int> status = korvane.process().wait_for_exit(kStopBound);
        QVERIFY(status && exited_with(*status, 0));
    }

    // The port lost under a running service: with reopening on (the default) the engine opens
    // it again every second and the status says so; with it off the run releases the port and
    // connects afresh every 2 s, the status showing the port as being opened. Either way the
    // clock comes back on air.
    void lost_port_comes_back_on_air_data() {
        QTest::addColumn<bool>("auto_reconnect");
        QTest::addColumn<QString>("while_gone");
        QTest::addColumn<int>("reconnects");
        QTest::addColumn<int>("connect_lines");
        QTest::newRow("reopened by the engine") << true << "reconnecting" << 1 << 1;
        QTest::newRow("auto_reconnect false: released and connected again")
            << false << "opening" << 0 << 2;
    }
    void lost_port_comes_back_on_air() {
        QFETCH(bool, auto_reconnect);
        QFETCH(QString, while_gone);
        QFETCH(int, reconnects);
        QFETCH(int, connect_lines);
        QTemporaryDir dir;
        const QString link = dir.filePath("console");
        auto first = std::make_unique<PseudoTerminal>();
        QVERIFY(QFile::link(first->slave_path(), link));
        const quint16 port = free_port();
        SettingsExtras extras = SettingsExtras::object();
        set_extra_setting(extras, "auto_reconnect", auto_reconnect, true);
        SettingsValues values{link.toStdString(),
                              "带网口设备",
                              "JSON",
                              dir.filePath("out").toStdString(),
                              port,
                              extras};
        const QString config = dir.filePath("config.json");
        QVERIFY(write_file(config, QByteArray::fromStdString(render_settings(values))));
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                          {"--headless", "--config", config});
        auto serial = [&] {
            const QByteArray answer = http_get(port, "/api/status");
            return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4))
                .object()["serial"]
                .toObject();
        };
        QVERIFY(
            QTest::qWaitFor([&] { return serial()["state"].toString() == "connected"; }, kWaitMs));

        first->close_master();
        QVERIFY(QFile::remove(link));
        QVERIFY2(
            QTest::qWaitFor([&] { return serial()["state"].toString() == while_gone; }, kWaitMs),
            qPrintable(korvane.out()));
        PseudoTerminal second;
        QVERIFY(QFile::link(second.slave_path(), link));
        QVERIFY(QTest::qWaitFor([&] { return !second.slave_released(); }, kWaitMs));
        QVERIFY2(console_player::play_until(
                     second, QByteArray::fromHex("21000C000010"),
                     [&] { return quarter_time_of(http_get(port, "/api/time")) == "12:00"; }),
                 qPrintable(korvane.out()));
        const QJsonObject now = serial();
        QCOMPARE(now["state"].toString(), QStringLiteral("connected"));
        QCOMPARE(now["port"].toString(), link);
        QCOMPARE(now["reconnects"].toInt(), reconnects);
        const QString out = korvane.out();
        QCOMPARE(out.count("] 成功连接到串口 " + link), connect_lines);
        QCOMPARE(out.count("] 串口已重新连接: " + link + "\n"), reconnects);

        QVERIFY(korvane.process().signal(SIGTERM));
        const std::optional<int> status = korvane.process().wait_for_exit(kStopBound);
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
        const QString program =
            ::geteuid() == 0 ? QStringLiteral("/usr/bin/setpriv") : command.takeFirst();
        LoggedRun korvane(dir.path(), "korvane", program, command);

        const QString hint = "] 提示: 将当前用户加入 dialout 组并重新登录\n";
        const QString failed = "] 连接串口 " + device + " 失败: ";
        // The hint follows the failure at once; the service's start line comes a second later.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QString out = korvane.out();
                         return out.contains(hint) || out.contains("] Web服务已启动，访问地址: ");
                     },
                     kWaitMs),
                 qPrintable(korvane.out() + korvane.err()));
        const QString out = korvane.out();
        QCOMPARE(out.count(hint), refused ? 1 : 0);
        // Qt's own text depends on where the refusal came: "Permission denied" from the device,
        // "Permission error while locking the device" from a lock file another run left.
        if (refused)
            QVERIFY2(
                out.indexOf(failed + "Permission") >= 0 && out.indexOf(failed) < out.indexOf(hint),
                qPrintable(out));
        else
            QVERIFY2(out.contains(failed + "No such file or directory\n"), qPrintable(out));
        QVERIFY(korvane.process().signal(SIGTERM));
        const std::optional<int> status = korvane.process().wait_for_exit(kStopBound);
        QVERIFY(status && exited_with(*status, 0));
    }

    // A second run on the port the first one holds (the window started beside the service): its
    // failure names the lock file and the run that holds it, pid and name.
    void port_held_by_another_run_names_it() {
        QTemporaryDir dir;
        PseudoTerminal pty;
        QVERIFY(pty.is_open());
        const QString first_config = dir.filePath("first.json");
        const QString second_config = dir.filePath("second.json");
        QVERIFY(write_file(first_config,
                           settings_bytes(pty.slave_path(), free_port(), dir.filePath("out1"))));
        QVERIFY(write_file(second_config,
                           settings_bytes(pty.slave_path(), free_port(), dir.filePath("out2"))));
        LoggedRun first(dir.path(), "first", QStringLiteral(KORVANE_PROGRAM),
                        {"--headless", "--config", first_config});
        QVERIFY(QTest::qWaitFor(
            [&] { return first.out().contains("] 成功连接到串口 " + pty.slave_path() + "\n"); },
            kWaitMs));
        LoggedRun second(dir.path(), "second", QStringLiteral(KORVANE_PROGRAM),
                         {"--headless", "--config", second_config});
        const QRegularExpression refused(
            QStringLiteral("\\] 连接串口 %1 失败: 串口已被其他程序锁定: 锁文件 (/\\S+) 属于进程 %2 "
                           "\\(korvane\\)\n")
                .arg(QRegularExpression::escape(pty.slave_path()))
                .arg(first.process().pid()));
        QVERIFY2(QTest::qWaitFor([&] { return refused.match(second.out()).hasMatch(); }, kWaitMs),
                 qPrintable(second.out()));
        const QString lock = refused.match(second.out()).captured(1);
        QVERIFY2(QFileInfo(lock).fileName().startsWith("LCK..") && QFile::exists(lock),
                 qPrintable(lock));
        QVERIFY(!second.out().contains("dialout"));
        for (LoggedRun* run : {&second, &first}) {
            QVERIFY(run->process().signal(SIGTERM));
            const std::optional<int> status = run->process().wait_for_exit(kStopBound);
            QVERIFY(status && exited_with(*status, 0));
        }
    }

    // Settings that cannot be used and a web port that cannot be bound are start failures. A
    // value outside a member's choices would put a wrong clock on air (or none), and a settings
    // file named but missing would run on defaults: each is refused with its one line.
    void start_failures_data() {
        QTest::addColumn<QByteArray>("settings");  // null: no file at the path given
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
        QTest::newRow("trailing comma after the broker and the title engines")
            << QByteArray(
                   "{\n  \"port\": \"/dev/ttyUSB0\",\n  \"mqtt\": {\"url\": "
                   "\"mqtt://10.0.0.2\"},\n  \"push\": [],\n}")
            << "] 加载配置时出错: ";
        QTest::newRow("nested 300,000 levels deep")
            << "{\"push\": " + QByteArray(300000, '[') + QByteArray(300000, ']') + "}"
            << "] 加载配置时出错: 嵌套超过 64 层，不是有效的设置文件\n";
        QTest::newRow("web bind by name") << QByteArray(R"({"web_bind": "localhost"})")
                                          << "] 加载配置时出错: 无效的Web服务监听地址: localhost\n";
        QTest::newRow("web bind not a whole address")
            << QByteArray(R"({"web_bind": "127.0.0"})")
            << "] 加载配置时出错: 无效的Web服务监听地址: 127.0.0\n";
        QTest::newRow("web port not a number")
            << QByteArray(R"({"web_port": "80a"})") << "] 启动Web服务时出错: 端口格式错误: ";
        QTest::newRow("device by its option's name")
            << QByteArray(R"({"device": "net", "format": "JSON"})")
            << "] 加载配置时出错: 未知的设备类型: net\n";
        QTest::newRow("format in lower case")
            << QByteArray(R"({"format": "json"})") << "] 加载配置时出错: 未知的输出格式: json\n";
        QTest::newRow("log detail misspelt") << QByteArray(R"({"log_detail": "operater"})")
                                             << "] 加载配置时出错: 未知的日志详细程度: operater\n";
        QTest::newRow("stale output not one of its two")
            << QByteArray(R"({"stale_output": "empty"})")
            << "] 加载配置时出错: 未知的无数据时输出方式: empty\n";
        QTest::newRow("settings file named but missing")
            << QByteArray() << "] 加载配置时出错: 找不到配置文件: {config}\n";
    }
    void start_failures() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const QString config = dir.filePath("config.json");
        if (!settings.isNull())
            QVERIFY(write_file(config, settings));
        logged.replace("{config}", config);
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                          {"--headless", "--config", config});
        const std::optional<int> status =
            korvane.process().wait_for_exit(std::chrono::milliseconds(kWaitMs));
        QVERIFY(status);
        QVERIFY(exited_with(*status, 1));
        const QString out = korvane.out();
        QVERIFY2(out.contains(logged), qPrintable(out));
        if (logged.startsWith("] 加载配置时出错: ")) {
            // One line, and nothing started.
            QCOMPARE(out.count('\n'), 1);
            QVERIFY(!out.contains("配置加载成功"));
        }
        // Never written, nor anything saved beside it.
        QCOMPARE(read_all(config), settings);
        QCOMPARE(QFile::exists(config), !settings.isNull());
        QVERIFY(!QFile::exists(config + ".new"));
    }

    // Bound to 127.0.0.1, the service is out of reach of every other address (127.0.0.2 stands
    // for the court's network); unbound, it answers on all of them, as ever.
    void web_bind_limits_where_the_service_answers_data() {
        QTest::addColumn<QString>("bind");  // empty: no member
        QTest::addColumn<bool>("other_address_answers");
        QTest::newRow("every address") << QString() << true;
        QTest::newRow("every address, said so") << QStringLiteral("0.0.0.0") << true;
        QTest::newRow("loopback only") << QStringLiteral("127.0.0.1") << false;
    }
    void web_bind_limits_where_the_service_answers() {
        QFETCH(QString, bind);
        QFETCH(bool, other_address_answers);
        QTemporaryDir dir;
        const quint16 port = free_port();
        const QString config = dir.filePath("config.json");
        QByteArray settings = settings_bytes("", port, dir.filePath("out"));
        if (!bind.isEmpty())
            settings.insert(settings.lastIndexOf('}'),
                            ",\n  \"web_bind\": \"" + bind.toUtf8() + "\"");
        QVERIFY(write_file(config, settings));
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                          {"--headless", "--config", config});
        QVERIFY2(QTest::qWaitFor([&] { return korvane.out().contains("Web服务已启动"); }, kWaitMs),
                 qPrintable(korvane.out()));
        QVERIFY(!quarter_time_of(http_get(port, "/api/time")).isEmpty());
        QTcpSocket other;
        other.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), port);
        const bool connected = other.waitForConnected(kWaitMs);
        QCOMPARE(connected, other_address_answers);
        if (!connected)
            QCOMPARE(other.error(), QAbstractSocket::ConnectionRefusedError);
        const QString host = bind == "127.0.0.1" ? bind : QStringLiteral("0.0.0.0");
        QVERIFY(korvane.out().contains("服务器配置: host=" + host +
                                       ", port=" + QString::number(port) + "\n"));
        if (bind == "127.0.0.1") {
            QVERIFY(korvane.out().contains("] Web服务已启动，访问地址: http://127.0.0.1:" +
                                           QString::number(port) + "/api/time\n"));
        }
        QVERIFY(korvane.process().signal(SIGTERM));
        QVERIFY(korvane.process().wait_for_exit(kStopBound));
    }

    void web_port_in_use_is_a_start_failure() {
        QTemporaryDir dir;
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::Any));
        const QString config = dir.filePath("config.json");
        QVERIFY(write_file(config, settings_bytes("", other.serverPort(), dir.filePath("out"))));
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                          {"--headless", "--config", config});
        const std::optional<int> status =
            korvane.process().wait_for_exit(std::chrono::milliseconds(kWaitMs));
        QVERIFY(status && exited_with(*status, 1));
        QVERIFY(korvane.out().contains(
            QStringLiteral("错误: 端口 %1 已被占用").arg(other.serverPort())));
    }

    // No ./config.json and no --config: the defaults, among them web port 8081.
    void missing_default_settings_file_runs_on_defaults() {
        if (!accepts_connections(8081) && refuses_connections(8081)) {
            TempWorkingDirectory cwd;
            const QTemporaryDir dir;
            LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                              {"--headless"});
            QVERIFY(QTest::qWaitFor(
                [&] { return http_get(8081, "/api/time").contains("\"quarter_time\":\"00:00\""); },
                kWaitMs));
            QVERIFY(korvane.process().signal(SIGINT));
            const std::optional<int> status = korvane.process().wait_for_exit(kStopBound);
            QVERIFY(status && exited_with(*status, 0));
            const QString out = korvane.out();
            QVERIFY(!out.contains("配置加载") && !out.contains("加载配置时出错") &&
                    !out.contains("尝试连接串口"));
            QVERIFY(!QFile::exists("config.json"));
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
        LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM), arguments);
        const std::optional<int> status =
            korvane.process().wait_for_exit(std::chrono::milliseconds(kWaitMs));
        QVERIFY(status && exited_with(*status, 2));
        const QString err = korvane.err();
        QVERIFY2(err.startsWith("korvane: " + reason + "\n") && err.contains("--headless"),
                 qPrintable(err));
    }

    void version_help_and_ports() {
        QTemporaryDir dir;
        for (const char* option : {"--version", "--help", "--list-ports"}) {
            LoggedRun korvane(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM), {option});
            const std::optional<int> status =
                korvane.process().wait_for_exit(std::chrono::milliseconds(kWaitMs));
            QVERIFY(status && exited_with(*status, 0));
        }
        LoggedRun version(dir.path(), "version", QStringLiteral(KORVANE_PROGRAM), {"--version"});
        QVERIFY(version.process().wait_for_exit(std::chrono::milliseconds(kWaitMs)));
        QCOMPARE(version.out(), QStringLiteral("Korvane 2.0.4\n"));
        // A port without a description (a plain UART such as /dev/ttyS0) is listed by its name
        // alone, not followed by " - ".
        LoggedRun ports(dir.path(), "ports", QStringLiteral(KORVANE_PROGRAM), {"--list-ports"});
        QVERIFY(ports.process().wait_for_exit(std::chrono::milliseconds(kWaitMs)));
        QVERIFY2(!ports.out().contains(" - \n"), qPrintable(ports.out()));
    }
};

QTEST_GUILESS_MAIN(TestHeadless)
#include "test_headless.moc"
