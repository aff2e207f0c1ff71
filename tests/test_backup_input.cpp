// Two lines from one console through the real `korvane --headless`: the main port and a backup
// port, each a pseudo-terminal fed the same running game with its own timing (and, for the
// backup, a real ser2net serving a second pseudo-terminal). Whatever happens to either line, the
// frames on air are the console's, each once and in the order sent; the switches are logged and
// shown by /api/status and /metrics.
#include <signal.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "settings/settings_document.h"
#include "support/child_process.h"
#include "support/console_player.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/logged_run.h"
#include "support/pseudo_terminal.h"
#include "support/ser2net_server.h"

namespace {

constexpr int kWaitMs = 15000;
constexpr std::chrono::milliseconds kStopBound{3000};
constexpr int kPeriodMs = 40;

QByteArray settings_bytes(const QString& port, const QString& backup, quint16 web_port,
                          const QString& folder) {
    SettingsExtras extras = SettingsExtras::object();
    extras["backup_port"] = backup.toStdString();
    SettingsValues values{port.toStdString(),   "带网口设备", "JSON",
                          folder.toStdString(), web_port,     extras};
    return QByteArray::fromStdString(render_settings(values));
}

bool ended_cleanly(LoggedRun& korvane) {
    if (!korvane.process().signal(SIGTERM))
        return false;
    const std::optional<int> status = korvane.process().wait_for_exit(kStopBound);
    return status && exited_with(*status, 0);
}

// The game clocks decoded and put on air, in tenths, in the order of the log.
QList<int> clocks_on_air(const QString& out) {
    static const QRegularExpression decoded(
        QStringLiteral("解析结果 - 单节时间: (\\d+):(\\d+)\\.(\\d)"));
    QList<int> tenths;
    for (auto it = decoded.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        tenths << m.captured(1).toInt() * 600 + m.captured(2).toInt() * 10 + m.captured(3).toInt();
    }
    return tenths;
}

// The console's running game counts down a tenth a frame: what went on air was sent, each frame
// once and in the order sent, exactly when every clock is below the one before.
QString out_of_order(const QList<int>& tenths) {
    for (qsizetype i = 1; i < tenths.size(); ++i) {
        if (tenths[i] >= tenths[i - 1])
            return QStringLiteral("%1 after %2").arg(tenths[i]).arg(tenths[i - 1]);
    }
    return {};
}

QJsonObject status_of(quint16 web_port) {
    const QByteArray answer = http_get(web_port, "/api/status");
    return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
}

// Both lines of the console: frame n goes to each line that is playing, the backup `offset_ms`
// after the main (before it when negative), the main's frame in two pieces when `main_cut`.
struct Console {
    PseudoTerminal main;
    PseudoTerminal backup;
    bool main_plays = true;
    bool backup_plays = true;
    int offset_ms = 8;
    bool main_cut = false;
    // Frames of the backup line shifted by this many frames (another console).
    int backup_shift = 0;
    int n = 0;

    void send_main(int frame) {
        if (!main_plays)
            return;
        const QByteArray bytes = console_player::running_frame(frame);
        if (main_cut) {
            main.write(bytes.left(3));
            QTest::qWait(2);
            main.write(bytes.mid(3));
        } else {
            main.write(bytes);
        }
    }
    void send_backup(int frame) {
        if (backup_plays)
            backup.write(console_player::running_frame(frame + backup_shift));
    }
    void play(int frames) {
        for (int i = 0; i < frames; ++i, ++n) {
            if (offset_ms >= 0) {
                send_main(n);
                QTest::qWait(offset_ms);
                send_backup(n);
                QTest::qWait(kPeriodMs - offset_ms);
            } else {
                send_backup(n);
                QTest::qWait(-offset_ms);
                send_main(n);
                QTest::qWait(kPeriodMs + offset_ms);
            }
        }
    }
};

struct Run {
    QTemporaryDir dir;
    quint16 web_port = free_port();
    std::unique_ptr<LoggedRun> korvane;

    void start(const QString& main, const QString& backup, const QString& capture = {}) {
        const QString config = dir.filePath("config.json");
        write_file(config, settings_bytes(main, backup, web_port, dir.filePath("out")));
        QStringList arguments{"--headless", "--config", config};
        if (!capture.isEmpty())
            arguments << "--capture" << capture;
        korvane = std::make_unique<LoggedRun>(dir.path(), "korvane",
                                              QStringLiteral(KORVANE_PROGRAM), arguments);
    }
    QString out() const { return korvane->out(); }
    bool wait_for_line(const QString& text) const {
        return QTest::qWaitFor([&] { return korvane->out().contains(text); }, kWaitMs);
    }
};

}  // namespace

class TestBackupInput : public QObject {
    Q_OBJECT

private slots:
    // What happens to which line mid-game, what is logged, and what the status shows after.
    void the_clock_flows_in_order_whatever_a_line_does_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("backup_on_air");
        QTest::newRow("the main unplugged")
            << "main unplugged"
            << "已切换到备用串口: {backup}（主串口: 读取失败）" << true;
        QTest::newRow("the main silent") << "main silent"
                                         << "已切换到备用串口: {backup}（主串口: 无数据）" << true;
        QTest::newRow("the main silent, then back") << "main back"
                                                    << "已切回主串口: {main}" << false;
        // Whether the backup covers the frames the main's lock is hunting for is a matter of
        // timing: the order and the end are checked, the lines are not.
        QTest::newRow("the main out of step after noise") << "main noise"
                                                          << "*" << false;
        QTest::newRow("the backup lost while the main is fine")
            << "backup unplugged" << QString() << false;
        QTest::newRow("both silent, then back") << "both back" << QString() << false;
        QTest::newRow("a faster backup") << "faster backup" << QString() << false;
    }
    void the_clock_flows_in_order_whatever_a_line_does() {
        QFETCH(QString, fault);
        QFETCH(QString, line);
        QFETCH(bool, backup_on_air);
        Console console;
        QVERIFY(console.main.is_open() && console.backup.is_open());
        if (fault == "faster backup")
            console.offset_ms = -8;
        console.main_cut = true;
        Run run;
        run.start(console.main.slave_path(), console.backup.slave_path());
        QVERIFY2(run.wait_for_line("成功连接到备用串口 " + console.backup.slave_path()),
                 qPrintable(run.out()));
        console.play(50);
        QVERIFY2(!clocks_on_air(run.out()).isEmpty(), qPrintable(run.out()));

        if (fault == "main unplugged") {
            console.main.close_master();
            console.main_plays = false;
        } else if (fault == "main silent" || fault == "main back") {
            console.main_plays = false;
        } else if (fault == "main noise") {
            console.main.write(QByteArray::fromHex("21"));
        } else if (fault == "backup unplugged") {
            console.backup.close_master();
            console.backup_plays = false;
        } else if (fault == "both back") {
            console.main_plays = console.backup_plays = false;
            console.n += 50;
            QTest::qWait(1000);
            console.main_plays = console.backup_plays = true;
        }
        console.play(50);
        if (fault == "main back") {
            console.main_plays = true;
            console.play(50);
        }
        QTest::qWait(200);

        const QString out = run.out();
        const QList<int> clocks = clocks_on_air(out);
        QVERIFY2(out_of_order(clocks).isEmpty(), qPrintable(out_of_order(clocks) + "\n" + out));
        // The last frame sent went on air, and nothing after the fault's first frames was lost.
        QCOMPARE(clocks.last(), 6000 - (console.n - 1));
        if (line == "*") {
        } else if (!line.isEmpty()) {
            QString expected = line;
            expected.replace("{backup}", console.backup.slave_path())
                .replace("{main}", console.main.slave_path());
            QVERIFY2(out.contains("] " + expected + "\n"), qPrintable(out));
        } else {
            QVERIFY2(!out.contains("已切换到备用串口"), qPrintable(out));
        }
        QVERIFY(!out.contains("主备串口数据不一致"));
        const QJsonObject status = status_of(run.web_port);
        QCOMPARE(status["backup"].toObject()["on_air"].toBool(), backup_on_air);
        QCOMPARE(status["serial"].toObject()["on_air"].toBool(), !backup_on_air);
        // The quicker line's frames went on air, once each.
        if (fault == "faster backup")
            QVERIFY(status["backup"].toObject()["frames_decoded"].toInt() > 0);
        QVERIFY(ended_cleanly(*run.korvane));
    }

    // A backup that carries another clock: only the main's frames go on air, the disagreement
    // is logged once, counted and shown.
    void lines_that_disagree_leave_the_main_on_air() {
        Console console;
        console.backup_shift = 1500;  // two and a half minutes apart
        Run run;
        run.start(console.main.slave_path(), console.backup.slave_path());
        QVERIFY2(run.wait_for_line("成功连接到备用串口 "), qPrintable(run.out()));
        console.play(60);
        QTest::qWait(200);
        const QString out = run.out();
        const QList<int> clocks = clocks_on_air(out);
        QVERIFY2(out_of_order(clocks).isEmpty(), qPrintable(out_of_order(clocks) + "\n" + out));
        QVERIFY(!clocks.isEmpty() && clocks.first() > 6000 - 60);
        // Once at once, then throttled: each later line counts the ones left out.
        QCOMPARE(out.count(QRegularExpression("主备串口数据不一致: 主 [^\n]*[^）]\n")), 1);
        QCOMPARE(out.count("] 主备串口数据不一致: 主 "),
                 1 + out.count(QRegularExpression("主备串口数据不一致: [^\n]*（重复 \\d+ 次）\n")));
        QVERIFY2(out.contains(QRegularExpression(
                     "主备串口数据不一致: 主 09:\\d\\d\\.\\d \\d\\d\\.\\d，备 07:\\d\\d\\.\\d")),
                 qPrintable(out));
        const QJsonObject status = status_of(run.web_port);
        QCOMPARE(status["agree"].toBool(true), false);
        QCOMPARE(status["serial"].toObject()["on_air"].toBool(), true);
        const QByteArray metrics = http_get(run.web_port, "/metrics");
        QVERIFY2(metrics.contains("\nkorvane_input_disagreements_total 1\n"), metrics.constData());
        QVERIFY2(metrics.contains("\nkorvane_serial_bytes_total{input=\"backup\"} "),
                 metrics.constData());
        QVERIFY(ended_cleanly(*run.korvane));
    }

    // The backup is the console's network port, served by a real ser2net: the main pulled
    // mid-game, the clock goes on from the backup, each frame once.
    void a_backup_through_ser2net_takes_over() {
        QVERIFY2(QFile::exists(Ser2NetServer::program()),
                 "ser2net is not installed: scripts/setup installs Debian's ser2net package");
        Console console;
        Run run;
        Ser2NetServer server(run.dir.path(), console.backup.slave_path());
        QVERIFY2(server.start(), qPrintable(server.log()));
        run.start(console.main.slave_path(), server.address());
        QVERIFY2(run.wait_for_line("成功连接到备用串口 " + server.address()),
                 qPrintable(run.out()));
        console.play(50);
        console.main.close_master();
        console.main_plays = false;
        console.play(50);
        QTest::qWait(200);
        const QString out = run.out();
        const QList<int> clocks = clocks_on_air(out);
        QVERIFY2(out_of_order(clocks).isEmpty(), qPrintable(out_of_order(clocks) + "\n" + out));
        QCOMPARE(clocks.last(), 6000 - (console.n - 1));
        QVERIFY2(out.contains("] 已切换到备用串口: " + server.address() + "（主串口: 读取失败）\n"),
                 qPrintable(out));
        const QByteArray metrics = http_get(run.web_port, "/metrics");
        QVERIFY2(metrics.contains("\nkorvane_input_switches_total 1\n"), metrics.constData());
        QVERIFY(status_of(run.web_port)["backup"].toObject()["on_air"].toBool());
        QVERIFY(ended_cleanly(*run.korvane));
    }

    // The recording keeps both lines, each chunk's line naming its input, and the offline decode
    // replays the switch where it happened: each frame once, in order, the backup's after it.
    void a_recording_of_both_lines_replays_the_switch() {
        Console console;
        Run run;
        const QString capture = run.dir.filePath("game.kcap");
        run.start(console.main.slave_path(), console.backup.slave_path(), capture);
        QVERIFY2(run.wait_for_line("成功连接到备用串口 "), qPrintable(run.out()));
        console.play(40);
        console.main.close_master();
        console.main_plays = false;
        console.play(40);
        QTest::qWait(200);
        QVERIFY(ended_cleanly(*run.korvane));
        const QByteArray recorded = read_all(capture);
        QVERIFY2(recorded.contains(" backup 21 00 "), recorded.left(400).constData());

        LoggedRun decode(run.dir.path(), "decode", QStringLiteral(KORVANE_PROGRAM),
                         {"--decode", capture});
        const std::optional<int> status = decode.process().wait_for_exit(kStopBound * 5);
        QVERIFY(status && exited_with(*status, 0));
        const QStringList rows = decode.out().split("\r\n", Qt::SkipEmptyParts);
        QVERIFY2(rows.value(0).endsWith(",输入"), qPrintable(rows.value(0)));
        QList<int> on_air;
        int switch_row = -1;
        int backup_on_air = 0;
        for (int i = 1; i < rows.size(); ++i) {
            const QStringList f = rows[i].split(',');
            if (f.size() < 12 || f[2].isEmpty())
                continue;  // held back, or not on air
            const QStringList clock = f[2].split(QRegularExpression("[:.]"));
            on_air << clock[0].toInt() * 600 + clock[1].toInt() * 10 + clock[2].toInt();
            if (f[10].contains("switch_to_backup") && switch_row < 0)
                switch_row = static_cast<int>(on_air.size());
            backup_on_air += f[11] == "备" ? 1 : 0;
        }
        QVERIFY2(out_of_order(on_air).isEmpty(), qPrintable(decode.out()));
        QVERIFY2(switch_row > 0, qPrintable(decode.out()));
        QVERIFY(backup_on_air >= 39);
        QCOMPARE(on_air.last(), 6000 - (console.n - 1));
    }
};

QTEST_GUILESS_MAIN(TestBackupInput)
#include "test_backup_input.moc"
