/*
 * Checks that texts shown to the operator follow the chosen language, and that Chinese as the
 * default leaves pages and settings files unchanged. Two tests start the built program through
 * LoggedRun in a temporary folder, let it end by itself, then compare its exit code and output.
 * The others call the settings, overlay and console functions inside the test process. There the
 * language is state shared by the whole process, so a test that switches it renders what it needs,
 * puts kDefaultLanguage back, and only then checks.
 */
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "publish/http/console_answer.h"
#include "publish/http/console_texts.h"
#include "publish/http/overlay_answer.h"
#include "settings/run_settings.h"
#include "settings/settings_document.h"
#include "support/logged_run.h"
#include "text/operator_text.h"

namespace {

constexpr int kWaitMs = 15000;

// Matches characters of the Han script only: marks such as "…" do not count, so a text left with
// nothing but Chinese punctuation passes as free of Chinese.
bool has_han(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return text.contains(han);
}

QString first_line(const QString& text) {
    // Without a line feed indexOf gives -1, and left(-1) returns the whole text.
    return text.left(text.indexOf(QLatin1Char('\n')));
}

// The program run to its end with these arguments; its exit code, -1 when it did not end.
int run_to_end(LoggedRun& run) {
    // An empty result means the wait ran out. A program ended by a signal also gives -1, which no
    // real exit code can equal, as WEXITSTATUS yields 0 to 255.
    const std::optional<int> status =
        run.process().wait_for_exit(std::chrono::milliseconds(kWaitMs));
    if (!status || !WIFEXITED(*status))
        return -1;
    return WEXITSTATUS(*status);
}

}  // namespace

// Qt Test runs a slot ending in _data first, then the slot of the same name once for each row it
// added.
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
        // The language comes before --help here and after it in the row above: the order of the
        // two must not matter.
        QTest::newRow("help in English")
            << QStringList{"--language", "en", "--help"} << 0 << "Usage: korvane [options]\n"
            << "" << true;
        QTest::newRow("decode") << QStringList{"--decode", fixture} << 0
                                << "时间(毫秒),原始数据,单节时间,进攻时间,单节时间输出,"
                                   "进攻时间输出,状态码,间隔码,解析错误,未发布原因,事件"
                                << "" << false;
        // Also covers the spelling with an equals sign; the other rows pass the language as a
        // separate argument.
        QTest::newRow("decode in English")
            << QStringList{"--decode", fixture, "--language=en"} << 0
            << "Time (ms),Raw data,Game clock,Shot clock,Game clock out,Shot clock out,"
               "Status code,Separator code,Decode error,Held back because,Event"
            << "" << true;
        QTest::newRow("bad option in English")
            << QStringList{"--language", "en", "--bogus"} << 2 << ""
            << "korvane: unknown option: --bogus\n\nUsage: korvane [options]\n"
            << true;
        // The refused language cannot word its own refusal, so the message is in Chinese.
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
        // Declared after the folder it works in, so it is destroyed before the folder is removed.
        LoggedRun run(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM), arguments);
        QCOMPARE(run_to_end(run), exit_code);
        QVERIFY2(out_starts.isEmpty() || run.out().startsWith(out_starts), qPrintable(run.out()));
        // The two empty columns differ: an empty out_starts leaves the output unchecked, while an
        // empty err_starts demands that nothing was written to the error stream.
        QVERIFY2(err_starts.isEmpty() ? run.err().isEmpty() : run.err().startsWith(err_starts),
                 qPrintable(run.err()));
        if (english) {
            // The decoded rows are data and keep their own texts; the header is ours.
            const QString shown = out_starts.isEmpty() ? run.err() : run.out();
            // Help is searched in full. For --decode and the bad option only the first line is, so
            // a Chinese text in a decoded row does not fail the English row.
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
        // Choosing the default must leave no trace in the extras, or the bytes compared next would
        // differ.
        set_language_setting(values.extras, "zh_CN");
        QCOMPARE(render_settings(values), defaults);
        set_language_setting(values.extras, "en");
        const std::string english = render_settings(values);
        // Either line ending is accepted. In both, the language is the last key and nothing
        // follows the closing brace.
        QVERIFY2(english.ends_with("\"web_port\": 8081,\n  \"language\": \"en\"\n}") ||
                     english.ends_with("\"web_port\": 8081,\r\n  \"language\": \"en\"\r\n}"),
                 english.c_str());
        QCOMPARE(run_settings(parse_settings(english).extras).language, std::string("en"));
        // Going back to Chinese has to take the key out again, not write it with the value zh_CN.
        set_language_setting(values.extras, "zh_CN");
        QCOMPARE(render_settings(values), defaults);
    }

    // The overlay's clocks are named in their titles in the chosen language; nothing else on the
    // page changes.
    void overlay_titles_follow_the_language() {
        // One time point serves every rendering, so the passing of time cannot make the pages
        // differ.
        const WallClock::time_point now = WallClock::now();
        const std::string chinese = overlay_answer(now).body;
        QVERIFY(chinese.find("title=\"单节时间\"") != std::string::npos);
        QVERIFY(chinese.find("title=\"进攻时间\"") != std::string::npos);
        set_text_language("en");
        const std::string english = overlay_answer(now).body;
        // Restored before the checks below, because a failing QVERIFY returns at once and would
        // leave English set for the tests that follow.
        set_text_language(kDefaultLanguage);
        QVERIFY(english.find("id=\"game\" class=\"clock\" title=\"Game clock\"") !=
                std::string::npos);
        QVERIFY(english.find("title=\"Shot clock\"") != std::string::npos);
        // Undoes the translation by hand: both English titles are 10 bytes long, and the checks
        // above make sure they are found. Only the first of each is put back, so a difference
        // anywhere else fails the comparison.
        std::string back = english;
        back.replace(back.find("Game clock"), 10, "单节时间");
        back.replace(back.find("Shot clock"), 10, "进攻时间");
        QCOMPARE(back, chinese);
        QCOMPARE(overlay_answer(now).body, chinese);
    }

    // Every Chinese text of the web console is in its list, so none can stay untranslated: the
    // page without its listed texts (longest first) and its data values holds no Han character.
    void console_page_texts_cover_the_page() {
        const std::string page(console_page());
        std::vector<std::string> listed;
        for (const char* text : console_page_texts()) {
            // Guards the other direction too: an entry the page no longer holds fails here.
            QVERIFY2(page.find(text) != std::string::npos, text);
            listed.emplace_back(text);
        }
        for (const char* value : console_page_data_values()) {
            // Data values are looked up with their quotes, as whole strings, but listed without
            // them for the removal below.
            QVERIFY2(page.find(std::string("\"") + value + "\"") != std::string::npos, value);
            listed.emplace_back(value);
        }
        // A short text may be part of a longer one. Were "保存" removed before "保存中…", the longer
        // one would become "_中…", no longer be found, and leave a Han character behind.
        std::stable_sort(
            listed.begin(), listed.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        std::string rest = page;
        // An underscore takes the place of each text, so that its neighbours do not join into a
        // new match; the search goes on from that spot.
        for (const std::string& text : listed)
            for (auto at = rest.find(text); at != std::string::npos; at = rest.find(text, at))
                rest.replace(at, text.size(), "_");
        const QString left = QString::fromStdString(rest);
        // Takes up to 20 characters on either side, so a failure shows where the untranslated text
        // stands.
        static const QRegularExpression han_run(QStringLiteral(".{0,20}\\p{Han}+.{0,20}"));
        QVERIFY2(!has_han(left), qPrintable(han_run.match(left).captured()));
    }

    // A translation may hold any character: in the markup it stays text, in the script it stays
    // inside its string.
    void console_texts_escaped_where_they_land_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("script");
        QTest::newRow("plain") << "Saved"
                               << "Saved"
                               << "Saved";
        // Markup turns only the double quote into an entity; the script puts a backslash before
        // both kinds.
        QTest::newRow("quotes") << "Press \"Save\" or 'Load'"
                                << "Press &quot;Save&quot; or 'Load'"
                                << "Press \\\"Save\\\" or \\'Load\\'";
        // In a script, "</script>" would end the element even inside a string. "<\/script>" does
        // not, and means the same to JavaScript. Entities are not decoded there, so the other
        // signs stay as they are.
        QTest::newRow("markup") << "a < b & c > d</script>"
                                << "a &lt; b &amp; c &gt; d&lt;/script&gt;"
                                << "a < b & c > d<\\/script>";
        // A raw line break would cut a quoted script string short, so it becomes a backslash and
        // an n; markup keeps both characters unchanged.
        QTest::newRow("backslash and line") << "C:\\x\nnext"
                                            << "C:\\x\nnext"
                                            << "C:\\\\x\\nnext";
        QTest::newRow("Chinese") << "保存中…"
                                 << "保存中…"
                                 << "保存中…";
    }

    void console_texts_escaped_where_they_land() {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QFETCH(QString, script);
        QCOMPARE(QString::fromStdString(as_html(text.toStdString())), html);
        QCOMPARE(QString::fromStdString(as_script(text.toStdString())), script);
    }

    // The console page in the default language is the page as compiled in; in English it holds
    // no Chinese but the settings file's values, says so in <html lang>, and keeps its script's
    // code: only the texts change.
    void console_page_follows_the_language() {
        const WallClock::time_point now = WallClock::now();
        QCOMPARE(console_answer(now).body, std::string(console_page()));
        set_text_language("en");
        std::string english = console_answer(now).body;
        set_text_language(kDefaultLanguage);
        QVERIFY(english.starts_with("<!doctype html>\n<html lang=\"en\">\n"));
        QVERIFY(english.find("<title>Korvane web console</title>") != std::string::npos);
        QVERIFY(english.find("placeholder=\"Control token\"") != std::string::npos);
        QVERIFY(english.find("silent: \"No data\", reconnects: \"Reconnects\"") !=
                std::string::npos);
        // The call around the text must come through untouched, with only the string inside it
        // translated.
        QVERIFY(english.find("report(result, true, \"Saved: \" + text(saved));") !=
                std::string::npos);
        // Masks the first occurrence of each value only, so a Chinese value standing twice on the
        // page would fail the next check.
        for (const char* value : console_page_data_values())
            english.replace(english.find(value), std::strlen(value), "_");
        QVERIFY2(!has_han(QString::fromStdString(english)), english.c_str());
        QCOMPARE(console_answer(now).body, std::string(console_page()));
    }

    // Headless reads its language from the settings file, and its lines are in it from the
    // first; a language there are no texts for is a settings error, in the default language.
    void headless_language_from_the_settings_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("logged");
        // The lower-case "json" is refused, which makes the program stop by itself and log a line
        // whose language can be read.
        QTest::newRow("English from the file")
            << QByteArray(R"({"format": "json", "language": "en"})") << QStringList{}
            << "] Loading the settings failed: unknown output format: json\n";
        QTest::newRow("English from the command line")
            << QByteArray(R"({"format": "json"})") << QStringList{"--language", "en"}
            << "] Loading the settings failed: unknown output format: json\n";
        QTest::newRow("the command line over the file")
            << QByteArray(R"({"format": "json", "language": "en"})")
            << QStringList{"--language", "zh_CN"} << "] 加载配置时出错: 未知的输出格式: json\n";
        // From the file an unknown language ends the program with 1, as any settings error here;
        // on the command line it ends with 2.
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
        // Closed before the program starts, so that the settings are on disk when it reads them.
        file.close();
        LoggedRun run(dir.path(), "korvane", QStringLiteral(KORVANE_PROGRAM),
                      QStringList{"--headless", "--config", file.fileName()} + arguments);
        QCOMPARE(run_to_end(run), 1);
        // Searched for rather than compared from the start, as the expected text begins at the
        // bracket that closes the line's prefix.
        QVERIFY2(run.out().contains(logged), qPrintable(run.out()));
    }
};

QTEST_GUILESS_MAIN(TestLanguage)
#include "test_language.moc"
