#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

#include "support/app_fixture.h"
#include "support/console_capture.h"
#include "support/console_player.h"
#include "support/local_http.h"
#include "support/pseudo_terminal.h"

namespace {

QStringList thread_names() {
    QStringList names;
    for (const QString& task :
         QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    return names;
}

}  // namespace

class TestAppClose : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // Closing on air: the settings are saved first, then the service and the port are released,
    // and no worker thread is left to keep the process alive.
    void close_with_service_running_and_port_held() {
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        PseudoTerminal console_line;
        QVERIFY(console_line.is_open());
        const quint16 port = free_port();
        const QStringList threads_before = thread_names();

        ConsoleCapture console;
        AppFixture f;
        const MainWindow& w = f.window();
        w.port_combobox->setEditText(console_line.slave_path());
        w.connect_button->click();
        QVERIFY(w.disconnect_button->isEnabled());
        w.web_port_entry->setText(QString::number(port));
        QVERIFY(f.click_web_service());
        QVERIFY(w.web_service_checkbox->isChecked());
        QVERIFY(accepts_connections(port));
        QVERIFY(!console_line.slave_released());
        QVERIFY(thread_names().contains("serial reader"));

        f.root->close();

        QVERIFY(!f.root->isVisible());
        QVERIFY(!accepts_connections(port));
        QTRY_VERIFY_WITH_TIMEOUT(console_line.slave_released(), 2000);
        // Only Qt's own pooled and proxy helpers may stay; the reader and the service are gone.
        QTRY_VERIFY_WITH_TIMEOUT(!thread_names().contains("serial reader"), 2000);
        QCOMPARE(thread_names().count("test_app_close"), threads_before.count("test_app_close"));

        QFile settings("config.json");
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray saved = settings.readAll();
        QVERIFY(saved.contains("\"port\": \"" + console_line.slave_path().toUtf8() + "\""));
        QVERIFY(saved.contains("\"web_port\": " + QByteArray::number(port) + "\n}"));

        const QString text = console.text();
        const qsizetype saved_at = text.indexOf("] 配置保存成功\n");
        const qsizetype service_stopped_at = text.indexOf("HTTP服务器已停止\n");
        const qsizetype reader_ended_at = text.indexOf("] 串口读取线程已结束，共读取 ");
        QVERIFY2(
            saved_at >= 0 && service_stopped_at > saved_at && reader_ended_at > service_stopped_at,
            qPrintable(text));
    }

    // An exit without a close event (the application quits, the root widget is deleted) while
    // frames arrive and go on air and polls come in: the reader and the service end before
    // anything they use is destroyed.
    void root_deleted_while_on_air() {
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        PseudoTerminal console_line;
        QVERIFY(console_line.is_open());
        const quint16 port = free_port();

        ConsoleCapture console;
        AppFixture f;
        const MainWindow& w = f.window();
        w.port_combobox->setEditText(console_line.slave_path());
        w.connect_button->click();
        QVERIFY(w.disconnect_button->isEnabled());
        w.web_port_entry->setText(QString::number(port));
        QVERIFY(f.click_web_service());
        QTRY_VERIFY(accepts_connections(port));
        // The console's frames (a running game's) go on air once it is found.
        int sent = 0;
        QVERIFY(console_player::play_until(
            console_line, [&](int n) { return console_player::running_frame(sent = n); },
            [&] {
                console.text();
                return f.app->engine().health_snapshot().serial.frames_decoded > 0;
            }));

        std::atomic<bool> stop{false};
        std::thread console_thread([&, from = sent + 1] {
            // At the console's pace, a new clock with every frame.
            constexpr auto kPeriod = std::chrono::milliseconds(40);
            auto due = std::chrono::steady_clock::now();
            for (int n = from; !stop; ++n) {
                console_line.write(console_player::running_frame(n));
                due += kPeriod;
                std::this_thread::sleep_until(due);
            }
        });
        std::thread poller([&] {
            while (!stop)
                http_get(port, "/api/time");
        });
        // Still on air: frames keep being decoded while the polls come in.
        auto decoded = [&] { return f.app->engine().health_snapshot().serial.frames_decoded; };
        const std::uint64_t decoded_before = decoded();
        QTRY_VERIFY(decoded() >= decoded_before + 3);
        f.root.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!thread_names().contains("serial reader"), 2000);
        QVERIFY(!accepts_connections(port));
        stop = true;
        console_thread.join();
        poller.join();
        QTRY_VERIFY_WITH_TIMEOUT(console_line.slave_released(), 2000);
    }
};

QTEST_MAIN(TestAppClose)
#include "test_app_close.moc"
