// The web console as a person at a court sees it: headless Chromium loads /console from the real
// headless program, whose console is the simulator on a pseudo-terminal. The page shows the
// running clock and the port's health, turns red when the port is pulled, and changes settings
// only with the control token, the change landing in the program and its settings file.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <memory>

#include "support/file_tree.h"
#include "support/headless_browser.h"
#include "support/headless_court.h"
#include "support/local_http.h"

namespace {

constexpr int kWaitMs = 15000;

const QString kClockScript = QStringLiteral(
    "return [document.getElementById('game').textContent,"
    " document.getElementById('live').textContent,"
    " document.getElementById('serial-health').textContent,"
    " document.getElementById('serial').className,"
    " document.getElementById('lock').textContent].join('|');");

QString js_text(const QString& text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

}  // namespace

class TestConsolePage : public QObject {
    Q_OBJECT

    std::unique_ptr<HeadlessBrowser> browser_;

    static std::unique_ptr<HeadlessCourt> start_court(bool with_token = true) {
        return HeadlessCourt::start(QStringLiteral(KORVANE_PROGRAM),
                                    QStringLiteral(KORVANE_CONSOLE_SIM), with_token);
    }

    bool open_console(const HeadlessCourt& court) {
        return browser_->open(QStringLiteral("http://127.0.0.1:%1/console").arg(court.port));
    }

    // Runs the script every 100 ms until `accept` takes its result or the wait ends; the last.
    QString wait_for(const QString& script, const std::function<bool(const QString&)>& accept) {
        QString shown;
        for (int waited = 0; waited < kWaitMs; waited += 100) {
            shown = browser_->run(script).toString();
            if (accept(shown))
                break;
            QTest::qWait(100);
        }
        return shown;
    }

    QString text_of(const QString& id) {
        return browser_
            ->run(QStringLiteral("var e = document.getElementById(%1);"
                                 " return e ? e.textContent : '<none>';")
                      .arg(js_text(id)))
            .toString();
    }

    void click(const QString& id) {
        browser_->run(
            QStringLiteral("document.getElementById(%1).click(); return 1;").arg(js_text(id)));
    }

    void set_value(const QString& id, const QString& value) {
        browser_->run(QStringLiteral("document.getElementById(%1).value = %2; return 1;")
                          .arg(js_text(id), js_text(value)));
    }

    // Where the page's screenshots go when asked (the docs' pictures); nowhere by default.
    void keep_screenshot(const char* name) {
        const QByteArray folder = qgetenv("KORVANE_CONSOLE_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QFile file(QString::fromLocal8Bit(folder) + "/" + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(browser_->screenshot());
    }

    bool wait_for_text(const QString& id, const QString& start) {
        return QTest::qWaitFor([&] { return text_of(id).startsWith(start); }, kWaitMs);
    }

private slots:
    void initTestCase() {
        browser_ = std::make_unique<HeadlessBrowser>(420, 1100);
        QVERIFY2(browser_->ready(), qPrintable(browser_->error()));
    }

    void cleanupTestCase() { browser_.reset(); }

    // One compiled-in file that loads nothing from elsewhere and is not for other sites' pages.
    void served_as_one_page() {
        const auto court = start_court(false);
        QVERIFY(court);
        QFile source(QStringLiteral(KORVANE_CONSOLE_SOURCE));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray answer = http_get(court->port, "/console");
        const QByteArray head = answer.left(answer.indexOf("\r\n\r\n") + 4);
        QVERIFY2(head.startsWith("HTTP/1.0 200 OK\r\n"), head.constData());
        QVERIFY(head.contains("\r\nContent-Security-Policy: default-src 'none'; "));
        QVERIFY(!head.contains("Access-Control-Allow-Origin"));
        QCOMPARE(answer.mid(head.size()), source.readAll());
    }

    // The running clock as on air, live, with a healthy port and its lock; the log's lines.
    void shows_a_running_courts_clock_and_health() {
        const auto court = start_court();
        QVERIFY(court);
        QVERIFY2(open_console(*court), qPrintable(browser_->error()));
        const QRegularExpression running(
            QStringLiteral("^\\d\\d:\\d\\d\\|在线\\|正常\\|ok\\|\\w+$"));
        const QString first =
            wait_for(kClockScript, [&](const QString& s) { return running.match(s).hasMatch(); });
        QVERIFY2(running.match(first).hasMatch(), qPrintable(first));
        // The clock moves on the page as the console runs it.
        const QString later = wait_for(kClockScript, [&](const QString& s) {
            return running.match(s).hasMatch() && s.left(5) != first.left(5);
        });
        QVERIFY2(later.left(5) != first.left(5), qPrintable(later));
        QVERIFY(wait_for_text(QStringLiteral("link"), QStringLiteral("已连接")));
        QVERIFY(
            QTest::qWaitFor([&] { return text_of("log").contains("] 成功连接到串口 "); }, kWaitMs));
        QVERIFY(!text_of("log").contains("] 解析数据数组: "));
        QVERIFY(text_of("outs-list").contains(QStringLiteral("输出文件")));
        keep_screenshot("console-running.png");
    }

    // Under "language": "en" a running court's page is English throughout: its texts, its
    // title, its fields' hints, and the log's lines; the script works as in Chinese.
    void shows_a_running_court_in_english() {
        SettingsExtras extras = SettingsExtras::object();
        extras["language"] = "en";
        const auto court = HeadlessCourt::start(QStringLiteral(KORVANE_PROGRAM),
                                                QStringLiteral(KORVANE_CONSOLE_SIM), true, extras);
        QVERIFY(court);
        QVERIFY2(open_console(*court), qPrintable(browser_->error()));
        const QRegularExpression running(QStringLiteral("^\\d\\d:\\d\\d\\|Live\\|OK\\|ok\\|\\w+$"));
        const QString shown =
            wait_for(kClockScript, [&](const QString& s) { return running.match(s).hasMatch(); });
        QVERIFY2(running.match(shown).hasMatch(), qPrintable(shown));
        QVERIFY(wait_for_text(QStringLiteral("link"), QStringLiteral("Connected")));
        QVERIFY(QTest::qWaitFor([&] { return !text_of("log").isEmpty(); }, kWaitMs));
        QVERIFY(text_of("outs-list").contains(QStringLiteral("Output file")));
        const QString all =
            browser_
                ->run(
                    QStringLiteral("var texts = [document.documentElement.lang, document.title,"
                                   " document.body.innerText];"
                                   " document.querySelectorAll('[title], [placeholder]')"
                                   ".forEach(function (e) { texts.push(e.title, e.placeholder); });"
                                   " return texts.join('\\n');"))
                .toString();
        QVERIFY2(all.startsWith(QStringLiteral("en\nKorvane web console\n")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("Control token")), qPrintable(all));
        static const QRegularExpression han(QStringLiteral(".{0,30}\\p{Han}+.{0,30}"));
        QVERIFY2(!han.match(all).hasMatch(), qPrintable(han.match(all).captured()));
        keep_screenshot("en/console-running.png");
    }

    // The console's line gone: the port's section turns red on its own.
    void a_pulled_port_turns_red() {
        const auto court = start_court();
        QVERIFY(court);
        QVERIFY2(open_console(*court), qPrintable(browser_->error()));
        QVERIFY(QTest::qWaitFor(
            [&] { return browser_->run(kClockScript).toString().contains("|ok|"); }, kWaitMs));
        QElapsedTimer pulled;
        pulled.start();
        QVERIFY(court->sim->process().signal(SIGKILL));
        const QString shown =
            wait_for(kClockScript, [](const QString& s) { return s.contains("|bad|"); });
        QVERIFY2(shown.contains("|bad|"), qPrintable(shown));
        qInfo("pulled port shown red after %lld ms", static_cast<long long>(pulled.elapsed()));
        keep_screenshot("console-pulled-port.png");
    }

    // With the token: the output format and its neighbour, the folder, change on the page, in the
    // run (the file in the new format appears in the new folder) and in the settings file.
    void changes_settings_with_the_token() {
        const auto court = start_court();
        QVERIFY(court);
        QVERIFY2(open_console(*court), qPrintable(browser_->error()));
        set_value("token", HeadlessCourt::kToken);
        click("load-settings");
        QVERIFY(wait_for_text(QStringLiteral("action-result"), QStringLiteral("设置已读取")));
        QCOMPARE(browser_->run("return document.getElementById('setting-format').value").toString(),
                 QStringLiteral("JSON"));
        QVERIFY(text_of("settings-form").contains(QStringLiteral("已设置")));
        // A member the file leaves out is offered with the value the run uses.
        QCOMPARE(browser_->run("return document.getElementById('setting-stale_output').value")
                     .toString(),
                 QStringLiteral("hold"));
        set_value("setting-format", "CSV");
        click("save-format");
        QVERIFY2(wait_for_text(QStringLiteral("result-format"), QStringLiteral("已保存: CSV")),
                 qPrintable(text_of("result-format")));
        const QString folder = court->dir.filePath("csv-out");
        set_value("setting-path", folder);
        click("save-path");
        QVERIFY2(wait_for_text(QStringLiteral("result-path"), QStringLiteral("已保存: ")),
                 qPrintable(text_of("result-path")));
        // A wrong value gets the window's text, and is not saved.
        set_value("setting-web_port", "70000");
        click("save-web_port");
        QVERIFY2(wait_for_text(QStringLiteral("result-web_port"),
                               QStringLiteral("400: 端口必须在 1 到 65535 之间: 70000")),
                 qPrintable(text_of("result-web_port")));
        browser_->run("document.getElementById('control').scrollIntoView(); return 1;");
        keep_screenshot("console-settings.png");

        QVERIFY(QTest::qWaitFor([&] { return read_all(folder + "/korvane.csv").contains(","); },
                                kWaitMs));
        const LoadedSettings saved = parse_settings(read_all(court->config).toStdString());
        QCOMPARE(QString::fromStdString(*saved.format), QStringLiteral("CSV"));
        QCOMPARE(QString::fromStdString(*saved.path), folder);
        QCOMPARE(saved.web_port_value->get<int>(), int(court->port));
        QVERIFY(QTest::qWaitFor(
            [&] { return text_of("log").contains("] 设置已通过网页修改: path（来自 127.0.0.1）"); },
            kWaitMs));
    }

    // No token or a wrong one: every change refused, nothing saved.
    void refuses_without_the_token_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("none") << QString();
        QTest::newRow("wrong") << QStringLiteral("court1-guess");
    }

    void refuses_without_the_token() {
        QFETCH(QString, token);
        const auto court = start_court();
        QVERIFY(court);
        QVERIFY2(open_console(*court), qPrintable(browser_->error()));
        set_value("token", token);
        click("load-settings");
        QVERIFY2(wait_for_text(QStringLiteral("action-result"), QStringLiteral("401: ")),
                 qPrintable(text_of("action-result")));
        QCOMPARE(text_of("settings-form"), QString());
        for (const QString& button :
             {QStringLiteral("btn-capture-start"), QStringLiteral("btn-reconnect")}) {
            browser_->run("document.getElementById('action-result').textContent = ''; return 1;");
            click(button);
            QVERIFY(wait_for_text(QStringLiteral("action-result"), QStringLiteral("401: ")));
        }
        // What the page would send for a change, from the page's own origin.
        const QString put =
            QStringLiteral(
                "var x = new XMLHttpRequest(); x.open('PUT', '/api/settings/format', false);"
                " x.setRequestHeader('Authorization', 'Bearer ' + %1); x.send('\"CSV\"');"
                " return x.status;")
                .arg(js_text(token));
        QCOMPARE(browser_->run(put).toInt(), 401);
        QCOMPARE(read_all(court->config), court->saved);
        QVERIFY(!QFileInfo::exists(court->dir.filePath("out/korvane.csv")));
    }
};

QTEST_GUILESS_MAIN(TestConsolePage)
#include "test_console_page.moc"
