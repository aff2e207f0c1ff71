// Staying on air through serial faults, in the real window: a pseudo-terminal behind a stable
// name (a symbolic link the test re-points, as udev does for /dev/serial/by-id) stands for a USB
// adapter that is pulled out, comes back, flaps, falls silent or returns as another device.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "settings/settings_document.h"
#include "support/app_fixture.h"
#include "support/console_capture.h"
#include "support/console_player.h"
#include "support/file_tree.h"
#include "support/local_http.h"
#include "support/pseudo_terminal.h"

namespace {

constexpr int kWaitMs = 15000;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed memory in quarantine, so resident memory grows without a leak;
// its leak checker judges at the exit instead.
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

const QString kStarted = QStringLiteral("串口读取线程已启动");
const QString kEnded = QStringLiteral("串口读取线程已结束");
const QString kHungUp = QStringLiteral("device disconnected: the line hung up");
const QString kReconnected = QStringLiteral("] 串口已重新连接: ");
const QString kDecodeFailed = QStringLiteral("] 数据解析失败: ");

QString first_failure(const QString& link) {
    return QStringLiteral("] 重新连接串口 %1 失败，每秒重试: ").arg(link);
}

// A frame with this game clock in whole minutes (device "带网口设备").
QByteArray frame_with_clock(int minutes) {
    const char bytes[] = {0x21, 0x00, static_cast<char>(minutes), 0x00, 0x00, 0x10};
    return QByteArray(bytes, sizeof bytes);
}

QString quarter_time(const AppFixture& f) {
    return QString::fromStdString(f.app->state().reading().quarter_time);
}

// Plays the console's frame at its pace until its clock is on air, draining the captured
// console meanwhile.
bool play_until_shown(PseudoTerminal& pty, int minutes, const AppFixture& f,
                      ConsoleCapture& console) {
    const QString shown = QStringLiteral("%1:00").arg(minutes, 2, 10, QLatin1Char('0'));
    return console_player::play_until(pty, frame_with_clock(minutes), [&] {
        console.text();
        return quarter_time(f) == shown;
    });
}

// The numbers of the read lines ("读取 #n"), in order.
QList<int> read_numbers(const QString& text) {
    static const QRegularExpression read(QStringLiteral("\\] 读取 #(\\d+): "));
    QList<int> numbers;
    for (auto it = read.globalMatch(text); it.hasNext();)
        numbers << it.next().captured(1).toInt();
    return numbers;
}

QString status(const AppFixture& f) {
    return f.window().status_label->text();
}

bool shown_green(const AppFixture& f) {
    return f.window().status_label->styleSheet().contains(QStringLiteral("green"));
}

bool buttons_held(const AppFixture& f) {
    return !f.window().connect_button->isEnabled() && f.window().disconnect_button->isEnabled();
}

bool buttons_idle(const AppFixture& f) {
    return f.window().connect_button->isEnabled() && !f.window().disconnect_button->isEnabled();
}

void connect_to(AppFixture& f, const QString& port_text) {
    f.window().port_combobox->setEditText(port_text);
    f.window().connect_button->click();
}

// Points the stable name at the device, replacing what it pointed at in one step.
bool point_link(const QString& link, const QString& device) {
    const QString fresh = link + QStringLiteral(".new");
    QFile::remove(fresh);
    return QFile::link(device, fresh) && std::rename(QFile::encodeName(fresh).constData(),
                                                     QFile::encodeName(link).constData()) == 0;
}

// The settings file the window reads at its start, with extra members.
void write_settings(const SettingsExtras& extras) {
    SettingsValues values{"", "带网口设备", "XML", "./output", 8081, extras};
    write_file(QStringLiteral("config.json"), QByteArray::fromStdString(render_settings(values)));
}

int entries_in(const QString& folder) {
    return static_cast<int>(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// What the process has open, for a failure message.
QString descriptors() {
    QStringList open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        open << fd + QStringLiteral("->") + QFile::symLinkTarget(fds.filePath(fd));
    return open.join(QLatin1Char(' '));
}

long resident_kib() {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

}  // namespace

class TestSerialReconnect : public QObject {
    Q_OBJECT

private slots:
    // Pulled out and plugged in again a second later under the same stable name: the program
    // opens it again by itself, says so, and decodes the new device's frames, numbering on.
    void reopens_the_port_by_itself() {
        TempWorkingDirectory cwd;
        ConsoleCapture console;
        const QString link = cwd.path() + QStringLiteral("/console");
        auto first = std::make_unique<PseudoTerminal>();
        QVERIFY(point_link(link, first->slave_path()));
        AppFixture f;
        f.show_log_panel();
        const auto release = qScopeGuard([&] { f.app->disconnect_serial(); });
        connect_to(f, link);
        QTRY_VERIFY(console.text().contains(kStarted));
        QVERIFY(play_until_shown(*first, 10, f, console));

        first->close_master();
        // The dead pseudo-terminal's number may go to another program's new one at once: the
        // name must not lead there.
        QVERIFY(QFile::remove(link));
        // What a read failure shows today stays: the error in the connected colour, the port
        // held, the buttons as they were.
        QTRY_COMPARE(status(f), QStringLiteral("读取错误: ") + kHungUp);
        QVERIFY(shown_green(f));
        QVERIFY(buttons_held(f));
        QVERIFY(console.text().contains(QStringLiteral("] 读取串口数据时出错: ") + kHungUp));
        QTRY_VERIFY_WITH_TIMEOUT(console.text().contains(first_failure(link)), kWaitMs);

        QTest::qWait(1000);
        PseudoTerminal second;
        QVERIFY(point_link(link, second.slave_path()));
        QTRY_VERIFY_WITH_TIMEOUT(console.text().contains(kReconnected + link + "\n"), kWaitMs);
        QCOMPARE(status(f), QStringLiteral("已连接到 ") + link);
        QVERIFY(shown_green(f));
        QVERIFY(buttons_held(f));
        QVERIFY(f.log_text().contains(kReconnected + link));
        QCOMPARE(f.window().port_combobox->currentText(), link);

        // The new reader learns the console afresh; its frames go on air again.
        QVERIFY(play_until_shown(second, 11, f, console));
        const QString text = console.text();
        // The read lines number on across the reopening: 1 to n, some on either side of it.
        const QList<int> reads = read_numbers(text);
        QVERIFY(!reads.isEmpty());
        for (int i = 0; i < reads.size(); ++i)
            QCOMPARE(reads[i], i + 1);
        const qsizetype reopened_at = text.indexOf(kReconnected + link + "\n");
        QVERIFY(!read_numbers(text.left(reopened_at)).isEmpty());
        QVERIFY(!read_numbers(text.mid(reopened_at)).isEmpty());
        // One reader at a time: the dead one ended before the new one started.
        QCOMPARE(text.count(kStarted), 2);
        QCOMPARE(text.count(kEnded), 1);
        QVERIFY(text.indexOf(kEnded) < text.lastIndexOf(kStarted));
        // Quiet while failing: the first failure only, within these seconds.
        QCOMPARE(text.count(QStringLiteral("失败，每秒重试")), 1);
        QVERIFY(!text.contains(QStringLiteral("串口仍无法重新连接")));

        f.window().disconnect_button->click();
        const int last_read = read_numbers(console.text()).last();
        QVERIFY(console.text().contains(QStringLiteral("共读取 %1 次数据").arg(last_read)));
        QVERIFY(second.slave_released());
    }

    // The adapter came back under another name (the engine's report, as it sends it after
    // opening the new name): the list is scanned again and shows the new name, the status
    // names it in the connected colour, and the buttons stay.
    void a_new_name_shows_in_the_port_list() {
        TempWorkingDirectory cwd;
        ConsoleCapture console;
        PseudoTerminal pty;
        AppFixture f;
        f.show_log_panel();
        const auto release = qScopeGuard([&] { f.app->disconnect_serial(); });
        connect_to(f, pty.slave_path());
        QTRY_VERIFY(console.text().contains(kStarted));
        const qsizetype scans = f.log_text().count(QStringLiteral("串口"));
        const QString renamed = QStringLiteral("/dev/korvane-renamed");
        emit f.app->engine().serial_reconnected(renamed, pty.slave_path());
        QCOMPARE(status(f), QStringLiteral("已连接到 ") + renamed);
        QVERIFY(shown_green(f));
        QVERIFY(buttons_held(f));
        QCOMPARE(f.window().port_combobox->currentText(), renamed);
        QVERIFY(f.log_text().count(QStringLiteral("串口")) > scans);  // the scan's line
        // The same name: nothing to scan.
        const QString log = f.log_text();
        emit f.app->engine().serial_reconnected(pty.slave_path(), pty.slave_path());
        QCOMPARE(status(f), QStringLiteral("已连接到 ") + pty.slave_path());
        QCOMPARE(f.log_text(), log);
    }

    // Nothing is opened again once the operator has pressed 断开连接 during the retries, nor
    // when reopening is switched off in the settings (the port then stays held as it was).
    void nothing_is_reopened_data() {
        QTest::addColumn<bool>("auto_reconnect");
        QTest::addColumn<bool>("press_disconnect");
        QTest::addColumn<QString>("shown");
        QTest::newRow("断开连接 during the retries") << true << true << QStringLiteral("已断开");
        QTest::newRow("auto_reconnect false")
            << false << false << QStringLiteral("读取错误: ") + kHungUp;
    }
    void nothing_is_reopened() {
        QFETCH(bool, auto_reconnect);
        QFETCH(bool, press_disconnect);
        QFETCH(QString, shown);
        TempWorkingDirectory cwd;
        SettingsExtras extras = SettingsExtras::object();
        set_extra_setting(extras, "auto_reconnect", auto_reconnect, true);
        write_settings(extras);
        ConsoleCapture console;
        const QString link = cwd.path() + QStringLiteral("/console");
        auto first = std::make_unique<PseudoTerminal>();
        QVERIFY(point_link(link, first->slave_path()));
        AppFixture f;
        const auto release = qScopeGuard([&] { f.app->disconnect_serial(); });
        connect_to(f, link);
        QTRY_VERIFY(console.text().contains(kStarted));

        first->close_master();
        QVERIFY(QFile::remove(link));
        QTRY_COMPARE(status(f), QStringLiteral("读取错误: ") + kHungUp);
        if (press_disconnect) {
            QTRY_VERIFY_WITH_TIMEOUT(console.text().contains(first_failure(link)), kWaitMs);
            f.window().disconnect_button->click();
        }
        PseudoTerminal second;
        QVERIFY(point_link(link, second.slave_path()));
        // Well past two retry periods.
        QTest::qWait(2500);
        QVERIFY(second.slave_released());
        QVERIFY(!console.text().contains(kReconnected));
        QCOMPARE(status(f), shown);
        QCOMPARE(buttons_held(f), !press_disconnect);
        QCOMPARE(buttons_idle(f), press_disconnect);
        if (!auto_reconnect)
            QVERIFY(!console.text().contains(QStringLiteral("每秒重试")));
    }

    // A port that is gone and back every 100 ms for 10 s: every reopening ends its reader, so
    // no thread, descriptor or memory is left behind, and the window keeps turning meanwhile.
    void flapping_port_leaves_nothing_behind() {
        TempWorkingDirectory cwd;
        ConsoleCapture console;
        const QString link = cwd.path() + QStringLiteral("/console");
        AppFixture f;
        const auto release = qScopeGuard([&] { f.app->disconnect_serial(); });
        {
            // Once through, so that what Qt sets up on first use is there before the count.
            PseudoTerminal warm_up;
            QVERIFY(point_link(link, warm_up.slave_path()));
            connect_to(f, link);
            QTRY_VERIFY(console.text().contains(kStarted));
            f.window().disconnect_button->click();
        }
        const int threads_before = entries_in(QStringLiteral("/proc/self/task"));
        const int descriptors_before = entries_in(QStringLiteral("/proc/self/fd"));
        const QString open_before = descriptors();
        const long memory_before = resident_kib();

        auto steady = std::make_unique<PseudoTerminal>();
        QVERIFY(point_link(link, steady->slave_path()));
        connect_to(f, link);
        QTRY_VERIFY(console.text().count(kStarted) == 2);
        steady.reset();

        std::atomic<bool> flapping{true};
        std::thread flapper([&] {
            using namespace std::chrono_literals;
            for (int i = 0; i < 100; ++i) {
                auto pty = std::make_unique<PseudoTerminal>();
                point_link(link, pty->slave_path());
                pty->write(frame_with_clock(i % 60));
                std::this_thread::sleep_for(50ms);
                pty.reset();  // hangs up whoever has it open
                QFile::remove(link);
                std::this_thread::sleep_for(50ms);
            }
            flapping = false;
        });
        const auto join = qScopeGuard([&] { flapper.join(); });
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        QElapsedTimer flapped;
        flapped.start();
        while (flapping && flapped.elapsed() < 60000) {
            QTest::qWait(50);
            console.text();  // keeps the captured output drained
        }
        ticker.stop();
        QVERIFY(!flapping);

        PseudoTerminal last;
        QVERIFY(point_link(link, last.slave_path()));
        QTRY_VERIFY_WITH_TIMEOUT(!last.slave_released(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(status(f), QStringLiteral("已连接到 ") + link, kWaitMs);
        QVERIFY(play_until_shown(last, 59, f, console));
        QVERIFY(buttons_held(f));
        const QString text = console.text();
        qInfo("flapping: %lld reopenings, %lld first failures, %d ticks of 10 ms in %lld ms",
              static_cast<long long>(text.count(kReconnected)),
              static_cast<long long>(text.count(QStringLiteral("每秒重试"))), ticks,
              static_cast<long long>(flapped.elapsed()));
        QVERIFY(text.count(kReconnected) >= 1);
        // Each reader ended before the next one started.
        QCOMPARE(text.count(kStarted), text.count(kEnded) + 1);
        // The window's loop turned all along (a stuck one would not tick at all).
        QVERIFY2(ticks > 50, qPrintable(QString::number(ticks)));

        f.window().disconnect_button->click();
        last.close_master();  // the test's own descriptor
        QTRY_COMPARE(entries_in(QStringLiteral("/proc/self/task")), threads_before);
        QTRY_VERIFY2(entries_in(QStringLiteral("/proc/self/fd")) == descriptors_before,
                     qPrintable(open_before + QStringLiteral("\n") + descriptors()));
        const long growth = resident_kib() - memory_before;
        qInfo("resident memory: %ld KiB before, %ld KiB of growth", memory_before, growth);
        if (kResidentMemoryTells)
            QVERIFY2(growth < 8 * 1024, qPrintable(QString::number(growth)));
    }

    // A console that falls silent raises the alarm line once; its next bytes end it once. The
    // window's texts stay as they are.
    void silence_alarm_and_recovery() {
        TempWorkingDirectory cwd;
        SettingsExtras extras = SettingsExtras::object();
        set_extra_setting(extras, "silence_alarm_s", 1, 3);
        write_settings(extras);
        ConsoleCapture console;
        PseudoTerminal pty;
        AppFixture f;
        const auto release = qScopeGuard([&] { f.app->disconnect_serial(); });
        connect_to(f, pty.slave_path());
        const QString alarm = QStringLiteral("] 串口已 1 秒无数据\n");
        const QString resumed = QStringLiteral("] 串口数据已恢复\n");
        QTRY_VERIFY_WITH_TIMEOUT(console.text().contains(alarm), kWaitMs);
        QTest::qWait(1500);
        QCOMPARE(console.text().count(alarm), 1);
        QCOMPARE(status(f), QStringLiteral("已连接到 ") + pty.slave_path());

        QVERIFY(play_until_shown(pty, 12, f, console));
        QVERIFY(play_until_shown(pty, 13, f, console));
        const QString text = console.text();
        QCOMPARE(text.count(resumed), 1);
        // Said when the bytes came, before their chunk is read out.
        QVERIFY(text.indexOf(resumed) < text.indexOf(QStringLiteral("] 读取 #1")));
        QCOMPARE(status(f), QStringLiteral("已连接到 ") + pty.slave_path());
        QVERIFY(shown_green(f));
        QCOMPARE(text.count(alarm), 1);
    }

    // The port comes back as another device that sends garbage: every chunk is read and counted,
    // none reaches the decoder, and what is on air stays the last good reading. The garbage
    // waits for what follows it; when that device is pulled out too, all of it is held back.
    void garbage_after_a_reopening_leaves_the_last_reading_on_air() {
        TempWorkingDirectory cwd;
        ConsoleCapture console;
        const QString link = cwd.path() + QStringLiteral("/console");
        auto first = std::make_unique<PseudoTerminal>();
        QVERIFY(point_link(link, first->slave_path()));
        AppFixture f;
        const auto release = qScopeGuard([&] { f.app->disconnect_serial(); });
        const quint16 port = free_port();
        f.window().web_port_entry->setText(QString::number(port));
        QVERIFY(f.click_web_service());
        connect_to(f, link);
        QVERIFY(play_until_shown(*first, 20, f, console));
        QTRY_VERIFY(read_all(QStringLiteral("output/korvane.xml")).contains("20:00"));

        first->close_master();
        QFile::remove(link);
        QTRY_VERIFY_WITH_TIMEOUT(console.text().contains(first_failure(link)), kWaitMs);
        PseudoTerminal other;
        QVERIFY(point_link(link, other.slave_path()));
        QTRY_VERIFY_WITH_TIMEOUT(console.text().contains(kReconnected + link), kWaitMs);
        // The dead reader's last frames were decoded and written well before it was replaced.
        const QByteArray on_air = read_all(QStringLiteral("output/korvane.xml"));
        QVERIFY(on_air.contains("20:00"));
        auto serial_status = [&] {
            return QJsonDocument::fromJson(http_get(port, "/api/status").split('\n').last())
                .object()["serial"]
                .toObject();
        };
        const QJsonObject before = serial_status();
        QVERIFY(before["frames_decoded"].toInt() >= 1);
        const qsizetype from = console.text().size();
        // Chunks too short to be a frame: a modem's prompt, line ends, noise.
        const QList<QByteArray> garbage{QByteArray::fromHex("FFFE01"), QByteArray("AT\r\n"),
                                        QByteArray("\x00\x55", 2)};
        // Each chunk is read apart and counted as a read.
        for (int i = 0; i < garbage.size(); ++i) {
            QVERIFY(other.write(garbage[i]));
            QTRY_COMPARE_WITH_TIMEOUT(serial_status()["reads"].toInt(),
                                      before["reads"].toInt() + i + 1, kWaitMs);
        }
        other.close_master();
        QFile::remove(link);
        QTRY_COMPARE_WITH_TIMEOUT(serial_status()["frames_held_back"].toInt(),
                                  before["frames_held_back"].toInt() + 1, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(console.text().mid(from).contains(first_failure(link)), kWaitMs);
        const QString text = console.text().mid(from);
        QVERIFY2(
            text.contains(QStringLiteral("] 未发布（帧长尚未确定）: FF FE 01 41 54 0D 0A 00 55\n")),
            qPrintable(text));
        QVERIFY(!text.contains(kDecodeFailed));
        const QJsonObject serial = serial_status();
        QCOMPARE(serial["decode_failures"].toInt(), before["decode_failures"].toInt());
        QCOMPARE(serial["frames_decoded"].toInt(), before["frames_decoded"].toInt());
        QCOMPARE(serial["reconnects"].toInt(), 1);
        QCOMPARE(quarter_time(f), QStringLiteral("20:00"));
        QCOMPARE(f.window().output_quarter_time_value->text(), QStringLiteral("20:00"));
        QVERIFY(http_get(port, "/api/time").contains("\"quarter_time\":\"20:00\""));
        QCOMPARE(read_all(QStringLiteral("output/korvane.xml")), on_air);
        f.click_web_service();
    }
};

QTEST_MAIN(TestSerialReconnect)
#include "test_serial_reconnect.moc"
