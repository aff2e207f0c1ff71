#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/engine.h"
#include "support/console_capture.h"
#include "text/operator_text.h"
#include "text/qt_language.h"

namespace {

constexpr int kWaitMs = 15000;

bool has_han(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

// The file's bytes with its time of writing taken out, the one thing that differs run to run.
QByteArray without_time(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression time(
        QStringLiteral("\\d{4}-\\d\\d-\\d\\d[ T]\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?"));
    return QString::fromUtf8(file.readAll()).replace(time, QStringLiteral("T")).toUtf8();
}

}  // namespace

class TestLogLanguage : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { set_korvane_language(*qApp, kDefaultLanguage); }

    // With English chosen, each kind of failure the operator is told of comes as one English
    // line in the same "doing what: why" shape; in Chinese, as always.
    void one_line_per_failure_kind_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("starts");
        const auto decode = int(FailureKind::decode);
        const auto output = int(FailureKind::output_file);
        const auto web = int(FailureKind::web_service);
        QTest::newRow("decode") << "en" << decode << "Decoding the data failed: ";
        QTest::newRow("output file") << "en" << output << "Writing the output file failed: ";
        QTest::newRow("web service") << "en" << web << "Port ";
        QTest::newRow("decode, Chinese") << "zh_CN" << decode << "数据解析失败: ";
        QTest::newRow("output file, Chinese") << "zh_CN" << output << "输出数据时出错: ";
        QTest::newRow("web service, Chinese") << "zh_CN" << web << "端口 ";
    }
    void one_line_per_failure_kind() {
        QFETCH(QString, language);
        QFETCH(int, kind);
        QFETCH(QString, starts);
        set_korvane_language(*qApp, language.toStdString());
        QTemporaryDir dir;
        Engine engine;
        QSignalSpy failures(&engine, &Engine::failure_reported);
        QTcpServer taken;
        switch (FailureKind(kind)) {
            case FailureKind::decode:
                engine.handle_data("ZZ 00 0A", Engine::FrameSource::console);
                break;
            case FailureKind::output_file: {
                // A file where the folder should be.
                QFile blocker(dir.filePath("blocker"));
                QVERIFY(blocker.open(QIODevice::WriteOnly));
                blocker.close();
                engine.set_output_format("JSON");
                engine.set_output_folder(dir.filePath("blocker/out").toStdString());
                engine.output_data();
                QVERIFY(engine.wait_for_output_file(std::chrono::seconds(10)));
                break;
            }
            case FailureKind::web_service:
                QVERIFY(taken.listen(QHostAddress::AnyIPv4));
                engine.start_web_service(std::to_string(taken.serverPort()));
                break;
        }
        QVERIFY(QTest::qWaitFor([&] { return !failures.isEmpty(); }, kWaitMs));
        QCOMPARE(failures.first().at(0).value<FailureKind>(), FailureKind(kind));
        const QString line = failures.first().at(1).toString();
        const QString message = line.mid(line.indexOf(QStringLiteral("] ")) + 2);
        QVERIFY2(message.startsWith(starts), qPrintable(line));
        if (language == "en")
            QVERIFY2(!has_han(line), qPrintable(line));
        engine.stop_web_service();
        engine.shutdown();
    }

    // The operator's view leaves the per-frame traces out in English as in Chinese: they are
    // told by their start in either language.
    void operator_view_leaves_english_traces_out_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("trace");
        QTest::newRow("Chinese") << "zh_CN"
                                 << "解析结果 - 单节时间: 59:09";
        QTest::newRow("English") << "en"
                                 << "Decoded - game clock: 59:09";
    }
    void operator_view_leaves_english_traces_out() {
        QFETCH(QString, language);
        QFETCH(QString, trace);
        set_korvane_language(*qApp, language.toStdString());
        for (const LogDetail detail : {LogDetail::full, LogDetail::operator_view}) {
            ConsoleCapture console;
            Engine engine;
            engine.set_log_detail(detail);
            QVERIFY(engine.handle_data("21 00 3B 09 00 17 04 AB CD"));
            engine.log("end");
            QVERIFY(QTest::qWaitFor([&] { return console.text().contains("] end\n"); }, kWaitMs));
            QCOMPARE(console.text().contains(trace), detail == LogDetail::full);
            engine.shutdown();
        }
    }

    // The output file holds the same bytes whatever the language (TXT has Chinese labels).
    void output_file_bytes_do_not_follow_the_language() {
        QTemporaryDir dir;
        QMap<QString, QByteArray> written;
        for (const char* language : {"zh_CN", "en"}) {
            set_korvane_language(*qApp, language);
            Engine engine;
            const QString folder = dir.filePath(QString::fromLatin1(language));
            engine.set_output_format("TXT");
            engine.set_output_folder(folder.toStdString());
            QVERIFY(engine.handle_data("21 00 3B 09 00 17 04 AB CD"));
            engine.output_data();
            QVERIFY(engine.wait_for_output_file(std::chrono::seconds(10)));
            written[language] = without_time(folder + "/korvane.txt");
            engine.shutdown();
        }
        QVERIFY(!written["en"].isEmpty());
        QVERIFY(has_han(QString::fromUtf8(written["en"])));
        QCOMPARE(written["en"], written["zh_CN"]);
    }
};

QTEST_GUILESS_MAIN(TestLogLanguage)
#include "test_log_language.moc"
