#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "publish/http/overlay_answer.h"
#include "settings/run_settings.h"
#include "settings/settings_document.h"
#include "support/logged_run.h"
#include "text/operator_text.h"

namespace {

constexpr int kWaitMs = 15000;

bool has_han(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

QString first_line(const QString& text) {
    return text.left(text.indexOf(QLatin1Char('\n')));
}

// The program run to its end with these arguments; its exit code, -1 when it did not end.
int run_to_end(LoggedRun& run) {
    const std::optional<int> status =
        run.process().wait_for_exit(std::chrono::milliseconds(kWaitMs));
    if (!status || !WIFEXITED(*status))
        return -1;
    return WEXITSTATUS(*status);
}

}  // namespace

class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    // The command line's own texts in the language --language names; Chinese without it, as
    // always. English has no Chinese left in it.
    void command_line_texts_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("out_starts");
        QTest::addColumn<QString>("err_starts");
        QTest::addColumn<bool>("english");
        const QString fixture = QStringLiteral(KORVANE_FIXTURES "/short.kcap");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "用法: korvane [选项]\n"
                              << "" << false;
        QTest::newRow("help, Chinese named")
            << QStringList{"--help", "--language", "zh_CN"} << 0 << "用法: korvane [选项]\n"
            << "" << false;
        QTest::newRow("help in English")
            << QStringList{"--language", "en", "--help"} << 0 << "Usage: korvane [options]\n"
            << "" << true;
        QTest::newRow("decode") << QStringList{"--decode", fixture} << 0
                                << "时间(毫秒),原始数据,单节时间,进攻时间,单节时间输出,"
                                   "进攻时间输出,状态码,间隔码,解析错误,未发布原因,事件"
                                << "" << false;
        QTest::newRow("decode in English")
            << QStringList{"--decode", fixture, "--language=en"} << 0
            << "Time (ms),Raw data,Game clock,Shot clock,Game clock out,Shot clock out,"
               "Status code,Separator code,Decode error,Held back because,Event"
            << "" << true;
        QTest::newRow("bad option in English")
            << QStringList{"--language", "en", "--bogus"} << 2 << ""
            << "korvane: unknown option: --bogus\n\nUsage: korvane [options]\n"
            << true;
        QTest::newRow("unknown language") << QStringList{"--help", "--language", "fr"} << 2 << ""
                                          << "korvane: --language 只能是 zh_CN, en: fr\n"
                                          << false;
    }
    void command_line_texts() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exit_code);
        QFETCH(QString, out_starts);
        QFETCH(QString, err_starts);
        QFETCH(bool, english);
        QTemporaryDir dir;
        LoggedRun run(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM), arguments);
        QCOMPARE(run_to_end(run), exit_code);
        QVERIFY2(out_starts.isEmpty() || run.out().startsWith(out_starts), qPrintable(run.out()));
        QVERIFY2(err_starts.isEmpty() ? run.err().isEmpty() : run.err().startsWith(err_starts),
                 qPrintable(run.err()));
        if (english) {
            // The decoded rows are data and keep their own texts; the header is ours.
            const QString shown = out_starts.isEmpty() ? run.err() : run.out();
            QVERIFY2(!has_han(arguments.contains("--help") ? shown : first_line(shown)),
                     qPrintable(shown));
        }
    }

    // "language" is written after the five only when it is not Chinese: a file of defaults keeps
    // its bytes.
    void language_setting_bytes() {
        SettingsValues values;
        values.port = "COM3";
        values.device = "带网口设备";
        values.format = "JSON";
        values.path = "out";
        const std::string defaults = render_settings(values);
        QVERIFY(defaults.find("language") == std::string::npos);
        set_language_setting(values.extras, "zh_CN");
        QCOMPARE(render_settings(values), defaults);
        set_language_setting(values.extras, "en");
        const std::string english = render_settings(values);
        QVERIFY2(english.ends_with("\"web_port\": 8081,\n  \"language\": \"en\"\n}") ||
                     english.ends_with("\"web_port\": 8081,\r\n  \"language\": \"en\"\r\n}"),
                 english.c_str());
        QCOMPARE(run_settings(parse_settings(english).extras).language, std::string("en"));
        set_language_setting(values.extras, "zh_CN");
        QCOMPARE(render_settings(values), defaults);
    }

    // The overlay's clocks are named in their titles in the chosen language; nothing else on the
    // page changes.
    void overlay_titles_follow_the_language() {
        const WallClock::time_point now = WallClock::now();
        const std::string chinese = overlay_answer(now).body;
        QVERIFY(chinese.find("title=\"单节时间\"") != std::string::npos);
        QVERIFY(chinese.find("title=\"进攻时间\"") != std::string::npos);
        set_text_language("en");
        const std::string english = overlay_answer(now).body;
        set_text_language(kDefaultLanguage);
        QVERIFY(english.find("id=\"game\" class=\"clock\" title=\"Game clock\"") !=
                std::string::npos);
        QVERIFY(english.find("title=\"Shot clock\"") != std::string::npos);
        std::string back = english;
        back.replace(back.find("Game clock"), 10, "单节时间");
        back.replace(back.find("Shot clock"), 10, "进攻时间");
        QCOMPARE(back, chinese);
        QCOMPARE(overlay_answer(now).body, chinese);
    }

    // Headless reads its language from the settings file, and its lines are in it from the
    // first; a language there are no texts for is a settings error, in the default language.
    void headless_language_from_the_settings_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("logged");
        QTest::newRow("English from the file")
            << QByteArray(R"({"format": "json", "language": "en"})") << QStringList{}
            << "] Loading the settings failed: unknown output format: json\n";
        QTest::newRow("English from the command line")
            << QByteArray(R"({"format": "json"})") << QStringList{"--language", "en"}
            << "] Loading the settings failed: unknown output format: json\n";
        QTest::newRow("the command line over the file")
            << QByteArray(R"({"format": "json", "language": "en"})")
            << QStringList{"--language", "zh_CN"} << "] 加载配置时出错: 未知的输出格式: json\n";
        QTest::newRow("unknown language") << QByteArray(R"({"language": "fr"})") << QStringList{}
                                          << "] 加载配置时出错: 未知的语言: fr\n";
    }
    void headless_language_from_the_settings() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, arguments);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        QFile file(dir.filePath("config.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
        file.close();
        LoggedRun run(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                      QStringList{"--headless", "--config", file.fileName()} + arguments);
        QCOMPARE(run_to_end(run), 1);
        QVERIFY2(run.out().contains(logged), qPrintable(run.out()));
    }
};

QTEST_GUILESS_MAIN(TestLanguage)
#include "test_language.moc"
