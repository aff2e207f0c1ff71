#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include "simulated_game.h"
#include "simulator_options.h"
#include "timer/device_type.h"
#include "timer/frame_decoder.h"
#include "timer/hex_text.h"

namespace {

constexpr int kProcessWaitMs = 10000;

SimulatedGameSettings game_settings(bool minutes_first, std::int64_t start_ms) {
    SimulatedGameSettings settings;
    settings.minutes_first = minutes_first;
    settings.start_game_clock_ms = start_ms;
    return settings;
}

QString hex(const std::string& bytes) {
    return QString::fromStdString(hex_text(bytes));
}

// Advances in equal steps, as the program does once per frame.
void advance_in_steps(SimulatedGame& game, std::int64_t step_ms, int steps) {
    for (int i = 0; i < steps; ++i)
        game.advance(step_ms);
}

// The first line the simulator prints, "device: PATH", read with a bounded wait.
QString read_device_path(QProcess& process) {
    QElapsedTimer waited;
    waited.start();
    while (!process.canReadLine() && waited.elapsed() < kProcessWaitMs) {
        process.waitForReadyRead(100);
    }
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    return line.startsWith("device: ") ? line.mid(8) : QString();
}

// Reads until the wanted count, the end of the line or the bounded wait runs out.
QByteArray read_bytes(int fd, int wanted) {
    QByteArray data;
    QElapsedTimer waited;
    waited.start();
    while (data.size() < wanted && waited.elapsed() < kProcessWaitMs) {
        pollfd entry{fd, POLLIN, 100};
        if (poll(&entry, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<int>(n));
    }
    return data;
}

}  // namespace

class TestConsoleSimulator : public QObject {
    Q_OBJECT

private slots:
    void frame_bytes_data() {
        QTest::addColumn<bool>("minutes_first");
        QTest::addColumn<qint64>("start_ms");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("frame_bytes");
        QTest::addColumn<qint64>("elapsed_ms");
        QTest::addColumn<QString>("frame");
        QTest::newRow("minutes first")
            << true << qint64(65300) << 0x21 << 0x00 << 7 << qint64(0) << "21 00 01 05 03 18 42";
        QTest::newRow("seconds first")
            << false << qint64(65300) << 0x21 << 0x00 << 7 << qint64(0) << "21 00 05 01 03 18 42";
        QTest::newRow("running, seconds first") << false << qint64(600000) << 0x21 << 0x00 << 7
                                                << qint64(1700) << "21 00 3A 09 21 16 9B";
        QTest::newRow("six bytes, no check byte")
            << true << qint64(600000) << 0x10 << 0x01 << 6 << qint64(0) << "10 01 0A 00 00 18";
        QTest::newRow("nine bytes, check byte last") << true << qint64(600000) << 0x21 << 0x00 << 9
                                                     << qint64(0) << "21 00 0A 00 00 18 00 00 43";
    }
    void frame_bytes() {
        QFETCH(bool, minutes_first);
        QFETCH(qint64, start_ms);
        QFETCH(int, status);
        QFETCH(int, interval);
        QFETCH(int, frame_bytes);
        QFETCH(qint64, elapsed_ms);
        QFETCH(QString, frame);
        SimulatedGameSettings settings = game_settings(minutes_first, start_ms);
        settings.status = static_cast<std::uint8_t>(status);
        settings.interval = static_cast<std::uint8_t>(interval);
        settings.frame_bytes = static_cast<std::size_t>(frame_bytes);
        SimulatedGame game(settings);
        QCOMPARE(hex(game.next_frame(elapsed_ms)), frame);
    }

    // Byte 4 read as a decimal number: shot-clock tenth first, game-clock tenth second.
    void running_time_byte_data() {
        QTest::addColumn<qint64>("start_ms");
        QTest::addColumn<qint64>("elapsed_ms");
        QTest::addColumn<int>("running_time");
        QTest::newRow("both whole") << qint64(600000) << qint64(0) << 0;
        QTest::newRow("one tenth gone") << qint64(600000) << qint64(100) << 99;
        QTest::newRow("game tenth is the second digit") << qint64(60400) << qint64(0) << 4;
        QTest::newRow("different tenths") << qint64(600400) << qint64(1700) << 37;
        QTest::newRow("a part-used tenth still shows") << qint64(600000) << qint64(250) << 88;
    }
    void running_time_byte() {
        QFETCH(qint64, start_ms);
        QFETCH(qint64, elapsed_ms);
        QFETCH(int, running_time);
        SimulatedGame game(game_settings(true, start_ms));
        const std::string frame = game.next_frame(elapsed_ms);
        QCOMPARE(static_cast<unsigned char>(frame[4]), running_time);
    }

    void countdown_crosses_a_minute() {
        SimulatedGame game(game_settings(true, 60000));
        QCOMPARE(hex(game.frame().substr(2, 3)), QString("01 00 00"));
        QCOMPARE(hex(game.next_frame(100).substr(2, 3)), QString("00 3B 63"));
        QCOMPARE(QString::fromStdString(game.game_clock_text()), QString("00:59.9"));
        advance_in_steps(game, 100, 9);
        QCOMPARE(QString::fromStdString(game.game_clock_text()), QString("00:59.0"));
        game.advance(100);
        QCOMPARE(QString::fromStdString(game.game_clock_text()), QString("00:58.9"));
    }

    void countdown_stops_at_zero() {
        SimulatedGame game(game_settings(false, 300));
        QStringList shown;
        for (int i = 0; i < 5; ++i) {
            game.advance(100);
            shown << QString::fromStdString(game.game_clock_text());
        }
        QCOMPARE(shown, (QStringList{"00:00.2", "00:00.1", "00:00.0", "00:00.0", "00:00.0"}));
        // The shot clock stops with the game clock.
        QCOMPARE(QString::fromStdString(game.shot_clock_text()), QString("23.7"));
        game.advance(60000);
        QCOMPARE(hex(game.frame()), QString("21 00 00 00 46 17 7E"));
    }

    void shot_clock_reset_data() {
        QTest::addColumn<qint64>("reset_every_ms");
        QTest::addColumn<int>("tenths_run");
        QTest::addColumn<QString>("shot_clock");
        QTest::newRow("before the reset") << qint64(14000) << 139 << "10.1";
        QTest::newRow("reset after 14 s") << qint64(14000) << 140 << "24.0";
        QTest::newRow("counting again") << qint64(14000) << 141 << "23.9";
        QTest::newRow("reset again after 28 s") << qint64(14000) << 280 << "24.0";
        QTest::newRow("no periodic reset: runs out") << qint64(0) << 240 << "00.0";
        QTest::newRow("no periodic reset: reset after zero") << qint64(0) << 241 << "24.0";
        QTest::newRow("no periodic reset: counting again") << qint64(0) << 242 << "23.9";
        QTest::newRow("reset later than 24 s: zero first") << qint64(30000) << 240 << "00.0";
        QTest::newRow("reset later than 24 s: then 24") << qint64(30000) << 241 << "24.0";
    }
    void shot_clock_reset() {
        QFETCH(qint64, reset_every_ms);
        QFETCH(int, tenths_run);
        QFETCH(QString, shot_clock);
        SimulatedGameSettings settings = game_settings(true, 600000);
        settings.shot_reset_every_ms = reset_every_ms;
        SimulatedGame game(settings);
        advance_in_steps(game, 100, tenths_run);
        QCOMPARE(QString::fromStdString(game.shot_clock_text()), shot_clock);
    }

    // Faster frames show the same clocks as 10 Hz frames at every tenth they have in common.
    void any_rate_shows_the_same_clock_data() {
        QTest::addColumn<int>("step_ms");
        QTest::newRow("50 Hz") << 20;
        QTest::newRow("40 Hz") << 25;
        QTest::newRow("20 Hz") << 50;
    }
    void any_rate_shows_the_same_clock() {
        QFETCH(int, step_ms);
        SimulatedGame tenths(game_settings(true, 65000));
        SimulatedGame fast(game_settings(true, 65000));
        for (int tenth = 1; tenth <= 700; ++tenth) {
            tenths.advance(100);
            advance_in_steps(fast, step_ms, 100 / step_ms);
            QCOMPARE(hex(fast.frame()), hex(tenths.frame()));
        }
        QCOMPARE(QString::fromStdString(fast.game_clock_text()), QString("00:00.0"));
    }

    // What Korvane's own decoder reads from a generated frame is the clock the game meant.
    void decoder_reads_the_intended_clock_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<qint64>("start_ms");
        QTest::addColumn<qint64>("elapsed_ms");
        QTest::addColumn<QString>("game_clock");
        QTest::addColumn<QString>("shot_clock");
        const QString net = QString::fromUtf8(kDeviceWithNetworkPort.data());
        const QString serial = QString::fromUtf8(kDeviceWithoutNetworkPort.data());
        QTest::newRow("start, minutes first") << net << qint64(600000) << qint64(0) << "10:00.0"
                                              << "24.0";
        QTest::newRow("running, seconds first")
            << serial << qint64(600000) << qint64(1700) << "09:58.3"
            << "22.3";
        QTest::newRow("under a minute") << net << qint64(60000) << qint64(100) << "00:59.9"
                                        << "23.9";
        QTest::newRow("part-used tenth") << serial << qint64(59500) << qint64(250) << "00:59.3"
                                         << "23.8";
        QTest::newRow("ended") << serial << qint64(300) << qint64(5000) << "00:00.0"
                               << "23.7";
        QTest::newRow("shot clock reset") << net << qint64(720000) << qint64(14000) << "11:46.0"
                                          << "24.0";
    }
    void decoder_reads_the_intended_clock() {
        QFETCH(QString, device);
        QFETCH(qint64, start_ms);
        QFETCH(qint64, elapsed_ms);
        QFETCH(QString, game_clock);
        QFETCH(QString, shot_clock);
        const std::string device_text = device.toStdString();
        SimulatedGame game(game_settings(minutes_come_first(device_text), start_ms));
        const std::string frame = game.next_frame(elapsed_ms);
        QCOMPARE(QString::fromStdString(game.game_clock_text()), game_clock);
        QCOMPARE(QString::fromStdString(game.shot_clock_text()), shot_clock);

        const DecodeResult decoded =
            decode_groups(split_frame_groups(hex_text(frame)), device_text);
        const auto* reading = std::get_if<TimerReading>(&decoded);
        QVERIFY(reading);
        QCOMPARE(QString::fromStdString(reading->formatted_time), game_clock);
        QCOMPARE(QString::fromStdString(reading->formatted_attack_time), shot_clock);
        QCOMPARE(QString::fromStdString(reading->status_code), QString("33"));
        QCOMPARE(QString::fromStdString(reading->interval_code), QString("0"));
    }

    void start_clock_text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms");  // -1: refused
        QTest::newRow("default") << "10:00.0" << qint64(600000);
        QTest::newRow("short minutes") << "1:05.3" << qint64(65300);
        QTest::newRow("no tenth") << "12:00" << qint64(720000);
        QTest::newRow("one tenth") << "00:00.1" << qint64(100);
        QTest::newRow("largest") << "99:59.9" << qint64(5999900);
        QTest::newRow("seconds past 59") << "10:60.0" << qint64(-1);
        QTest::newRow("no colon") << "1000" << qint64(-1);
        QTest::newRow("empty tenth") << "10:00." << qint64(-1);
        QTest::newRow("two tenth digits") << "10:00.12" << qint64(-1);
        QTest::newRow("three minute digits") << "100:00.0" << qint64(-1);
        QTest::newRow("sign") << "-1:00.0" << qint64(-1);
        QTest::newRow("signed seconds") << "10:+5.0" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
    }
    void start_clock_text() {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const auto parsed = parse_clock_text(text.toStdString());
        QCOMPARE(parsed.value_or(-1), ms);
    }

    // The real program on a real pseudo-terminal, read the way Korvane reads it.
    void program_sends_frames_on_a_pseudo_terminal() {
        QProcess process;
        QElapsedTimer since_start;
        since_start.start();
        process.start(KORVANE_CONSOLE_SIM, {"--count", "5", "--rate", "50", "--wait-open",
                                            "--device-type", "serial", "--start", "01:00.0"});
        QVERIFY(process.waitForStarted(kProcessWaitMs));
        const QString path = read_device_path(process);
        QVERIFY2(path.startsWith("/dev/"), qPrintable(path));

        const int fd = open(path.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        QVERIFY2(fd >= 0, qPrintable(path));
        // A slow reader: the program must wait for it before closing, because closing the
        // pseudo-terminal discards what has not been read.
        QThread::msleep(300);
        const QByteArray data = read_bytes(fd, 5 * 7);
        QVERIFY(process.waitForFinished(kProcessWaitMs));
        const QByteArray after = read_bytes(fd, 1);
        close(fd);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(data.size(), 5 * 7);
        QVERIFY(after.isEmpty());

        // The game starts when the device is opened, so the first frame is the start exactly.
        const std::string bytes = data.toStdString();
        QCOMPARE(hex(bytes.substr(0, 7)), QString("21 00 00 01 00 18 3A"));
        std::int64_t previous_tenths = 600;
        for (int i = 0; i < 5; ++i) {
            const std::string frame = bytes.substr(static_cast<std::size_t>(i) * 7, 7);
            unsigned sum = 0;
            for (int b = 0; b < 6; ++b)
                sum += static_cast<unsigned char>(frame[b]);
            QCOMPARE(static_cast<unsigned char>(frame[6]), static_cast<unsigned char>(sum & 0xFF));

            const DecodeResult decoded = decode_groups(split_frame_groups(hex_text(frame)),
                                                       std::string(kDeviceWithoutNetworkPort));
            const auto* reading = std::get_if<TimerReading>(&decoded);
            QVERIFY(reading);
            QCOMPARE(QString::fromStdString(reading->status_code), QString("33"));
            const std::int64_t tenths = (reading->minutes * 60 + reading->seconds) * 10 +
                                        (reading->padded_running_time[1] - '0');
            // Counting down, and never further than the real time that has passed.
            QVERIFY(tenths <= previous_tenths);
            QVERIFY(600 - tenths <= since_start.elapsed() / 100 + 1);
            previous_tenths = tenths;
        }
    }

    void program_stops_on_signal_data() {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }
    void program_stops_on_signal() {
        QFETCH(int, signal_number);
        QProcess process;
        process.start(KORVANE_CONSOLE_SIM, {"--rate", "0.2"});
        QVERIFY(process.waitForStarted(kProcessWaitMs));
        QVERIFY(read_device_path(process).startsWith("/dev/"));
        QCOMPARE(kill(static_cast<pid_t>(process.processId()), signal_number), 0);
        QVERIFY(process.waitForFinished(kProcessWaitMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    void program_exit_codes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit_code");
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2;
        QTest::newRow("missing value") << QStringList{"--count"} << 2;
        QTest::newRow("rate zero") << QStringList{"--rate", "0"} << 2;
        QTest::newRow("rate not a number") << QStringList{"--rate=fast"} << 2;
        QTest::newRow("frame too short") << QStringList{"--frame-bytes", "5"} << 2;
        QTest::newRow("frame too long") << QStringList{"--frame-bytes", "65"} << 2;
        QTest::newRow("bad start") << QStringList{"--start", "10:75.0"} << 2;
        QTest::newRow("bad device type") << QStringList{"--device-type", "usb"} << 2;
        QTest::newRow("status over a byte") << QStringList{"--status", "1FF"} << 2;
        QTest::newRow("flag with value") << QStringList{"--verbose=1"} << 2;
        QTest::newRow("wait-open on a device")
            << QStringList{"--wait-open", "--device", "/dev/null"} << 2;
        QTest::newRow("device missing") << QStringList{"--device", "/nonexistent/tty"} << 1;
        QTest::newRow("nobody opens it")
            << QStringList{"--wait-open", "--wait-timeout-s", "1"} << 1;
    }
    void program_exit_codes() {
        QFETCH(QStringList, args);
        QFETCH(int, exit_code);
        QProcess process;
        process.start(KORVANE_CONSOLE_SIM, args);
        QVERIFY(process.waitForFinished(kProcessWaitMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exit_code);
        const QString error = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(error.startsWith("korvane-console-sim: ") && error.count('\n') == 1,
                 qPrintable(error));
        // Bad options are refused before any device is made.
        if (exit_code == 2)
            QVERIFY(process.readAllStandardOutput().isEmpty());
    }

    void help_names_every_option() {
        QProcess process;
        process.start(KORVANE_CONSOLE_SIM, {"--help"});
        QVERIFY(process.waitForFinished(kProcessWaitMs));
        QCOMPARE(process.exitCode(), 0);
        const QString usage = QString::fromUtf8(process.readAllStandardOutput());
        for (const char* option :
             {"--device ", "--device-type", "--start", "--shot-reset-every", "--status",
              "--interval", "--rate", "--count", "--frame-bytes", "--split-gap-ms", "--verbose",
              "--wait-open", "--wait-timeout-s", "--help"}) {
            QVERIFY2(usage.contains(option), option);
        }
    }
};

QTEST_GUILESS_MAIN(TestConsoleSimulator)
#include "test_console_simulator.moc"
