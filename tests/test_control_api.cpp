// The control paths of the real headless program: its settings file with a control token file,
// a simulated console on a pseudo-terminal, requests over real sockets on 127.0.0.1. Every change
// asks for the token, is checked with the window's texts, lands in the file and in the run.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "settings/settings_document.h"
#include "support/file_tree.h"
#include "support/headless_court.h"
#include "support/local_http.h"

namespace {

constexpr int kWaitMs = 15000;

struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

Answer request(quint16 port, const QByteArray& method, const QByteArray& target,
               const QByteArray& authorization = {}, const QByteArray& body = {},
               const QByteArray& host = "127.0.0.1", const QByteArray& origin = {}) {
    QByteArray text = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!origin.isEmpty())
        text += "Origin: " + origin + "\r\n";
    if (!authorization.isEmpty())
        text += "Authorization: " + authorization + "\r\n";
    if (!body.isEmpty())
        text +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n";
    text += "\r\n" + body;
    const QByteArray answer = exchange(port, text);
    const qsizetype end = answer.indexOf("\r\n\r\n");
    Answer a;
    a.head = answer.left(end + 4);
    a.body = end < 0 ? QByteArray() : answer.mid(end + 4);
    a.status = answer.mid(9, 3).toInt();
    return a;
}

const QByteArray kToken = HeadlessCourt::kToken;
const QByteArray kBearer = "Bearer " + kToken;

QJsonObject json_object(const QByteArray& bytes) {
    return QJsonDocument::fromJson(bytes).object();
}

}  // namespace

class TestControlApi : public QObject {
    Q_OBJECT

    static std::unique_ptr<HeadlessCourt> start_court(bool with_token) {
        SettingsExtras extras = SettingsExtras::object();
        extras["mqtt"] = {{"enabled", false}, {"url", "mqtt://127.0.0.1:1"}, {"password", "hush"}};
        return HeadlessCourt::start(QStringLiteral(KORVANE_PROGRAM),
                                    QStringLiteral(KORVANE_CONSOLE_SIM), with_token, extras);
    }

private slots:
    // Without the member the paths are not there: answered as any unknown request.
    void absent_without_the_token_member() {
        const auto court = start_court(false);
        QVERIFY(court);
        const Answer unknown_get = request(court->port, "GET", "/api/nothing-here");
        const Answer unknown_put = request(court->port, "PUT", "/api/nothing-here", kBearer, "1");
        QCOMPARE(unknown_get.status, 404);
        QCOMPARE(unknown_put.status, 501);
        for (const QByteArray& target :
             {QByteArray("/api/settings"), QByteArray("/api/capture/last")}) {
            const Answer a = request(court->port, "GET", target, kBearer);
            QCOMPARE(a.status, 404);
            QCOMPARE(a.body, unknown_get.body);
        }
        for (const QByteArray& target :
             {QByteArray("/api/settings/format"), QByteArray("/api/serial/reconnect"),
              QByteArray("/api/capture/start")}) {
            const Answer a = request(court->port, "PUT", target, kBearer, "\"CSV\"");
            QCOMPARE(a.status, 501);
            QCOMPARE(a.body, unknown_put.body);
        }
        QCOMPARE(read_all(court->config), court->saved);
    }

    // No token, a wrong one or another scheme: 401, nothing saved, one line per address and
    // minute however often it is tried.
    void refuses_without_the_right_token() {
        const auto court = start_court(true);
        QVERIFY(court);
        const QList<QByteArray> wrong = {
            QByteArray(),      "Bearer wrong", "Bearer " + kToken + "x",
            "Basic " + kToken, "Bearer",       "Bearer "};
        for (const QByteArray& authorization : wrong) {
            const Answer get = request(court->port, "GET", "/api/settings", authorization);
            QCOMPARE(get.status, 401);
            QVERIFY(get.head.contains("\r\nWWW-Authenticate: Bearer\r\n"));
            QVERIFY(!get.body.contains("JSON"));
            QCOMPARE(request(court->port, "PUT", "/api/settings/format", authorization, "\"CSV\"")
                         .status,
                     401);
            QCOMPARE(request(court->port, "POST", "/api/capture/start", authorization).status, 401);
        }
        QCOMPARE(read_all(court->config), court->saved);
        QVERIFY(!QFileInfo::exists(court->dir.filePath("out/korvane.csv")));
        // A poll's trace comes from the same thread after the refusals: once it is out, so is
        // any line they logged.
        const int polls = court->korvane->out().count("] 生成的JSON响应: ");
        QCOMPARE(request(court->port, "GET", "/api/time", {}).status, 200);
        QVERIFY(QTest::qWaitFor(
            [&] { return court->korvane->out().count("] 生成的JSON响应: ") > polls; }, kWaitMs));
        const QString out = court->korvane->out();
        QCOMPARE(out.count("控制请求被拒绝"), 1);
        QVERIFY2(out.contains("] 控制请求被拒绝: 缺少控制令牌（来自 127.0.0.1）\n"),
                 qPrintable(out));
    }

    // With the right token still refused: a browser's request from another site's page, or under
    // a name that is not the box's (a name server pointing another name at it). The box's own
    // page is answered.
    void refuses_other_sites_and_names() {
        const auto court = start_court(true);
        QVERIFY(court);
        const QByteArray here = "127.0.0.1:" + QByteArray::number(court->port);
        struct Case {
            QByteArray host, origin;
            int status;
        };
        const QList<Case> cases = {{here, "http://evil.example", 403},
                                   {"evil.example", {}, 403},
                                   {here, "null", 403},
                                   {here, "http://" + here, 200}};
        for (const Case& c : cases) {
            const Answer put = request(court->port, "PUT", "/api/settings/format", kBearer,
                                       "\"CSV\"", c.host, c.origin);
            QCOMPARE(put.status, c.status);
            if (c.status == 403)
                QCOMPARE(read_all(court->config), court->saved);
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                return court->korvane->out().contains("] 控制请求被拒绝: 不是本机的页面或名称");
            },
            kWaitMs));
        QCOMPARE(court->korvane->out().count("不是本机的页面或名称"), 1);
    }

    // The settings with the token: secrets left out, only whether they are set.
    void reads_the_settings_without_secrets() {
        const auto court = start_court(true);
        QVERIFY(court);
        const Answer a = request(court->port, "GET", "/api/settings", kBearer);
        QCOMPARE(a.status, 200);
        const QJsonObject settings = json_object(a.body);
        QCOMPARE(settings["format"].toString(), QStringLiteral("JSON"));
        QCOMPARE(settings["web_port"].toInt(), int(court->port));
        QCOMPARE(settings["control_token_file"].toObject()["set"].toBool(), true);
        QCOMPARE(settings["mqtt"].toObject()["password"].toObject()["set"].toBool(), true);
        QVERIFY(!a.body.contains("hush"));
        QVERIFY(!a.body.contains("control.token"));
    }

    // A change goes into the file (that member alone) and into the run at once; a wrong value is
    // answered with the window's text and saves nothing.
    void changes_one_member_checked_and_saved() {
        const auto court = start_court(true);
        QVERIFY(court);
        struct Case {
            QByteArray member;
            QByteArray value;
            QString error;
        };
        const QList<Case> refused = {
            {"format", "\"DOC\"", "未知的输出格式: DOC"},
            {"device", "\"网口\"", "未知的设备类型: 网口"},
            {"format", "7", "设置项 format 必须是文字"},
            {"web_port", "70000", "端口必须在 1 到 65535 之间: 70000"},
            {"web_port", "\"8082\"", "设置项 web_port 必须是整数"},
            {"stale_output", "\"grey\"", "未知的无数据时输出方式: grey"},
            {"mqtt", "{\"url\": \"http://broker\"}", ""},
            {"control_token_file", "\"/tmp/mine\"", "控制令牌文件只能在配置文件中修改"},
            {"colour", "\"red\"", "未知的设置项: colour"},
            {"web_bind", "\"localhost\"", "无效的Web服务监听地址: localhost"},
            {"format", "CSV", ""},
        };
        for (const Case& c : refused) {
            const Answer a =
                request(court->port, "PUT", "/api/settings/" + c.member, kBearer, c.value);
            QVERIFY2(a.status == 400, qPrintable(c.member + " " + c.value + ": " + a.body));
            const QString error = json_object(a.body)["error"].toString();
            QVERIFY(!error.isEmpty());
            if (!c.error.isEmpty())
                QCOMPARE(error, c.error);
        }
        QCOMPARE(read_all(court->config), court->saved);

        const Answer format =
            request(court->port, "PUT", "/api/settings/format", kBearer, "\"CSV\"");
        QCOMPARE(format.status, 200);
        QCOMPARE(format.body, QByteArray("\"CSV\""));
        const QString folder = court->dir.filePath("csv-out");
        const Answer path = request(court->port, "PUT", "/api/settings/path", kBearer,
                                    "\"" + folder.toUtf8() + "\"");
        QCOMPARE(path.status, 200);
        const Answer stale =
            request(court->port, "PUT", "/api/settings/stale_output", kBearer, "\"blank\"");
        QCOMPARE(stale.status, 200);

        // The run writes the new format into the new folder; the file holds the three.
        QVERIFY2(QTest::qWaitFor([&] { return read_all(folder + "/korvane.csv").contains(","); },
                                 kWaitMs),
                 qPrintable(court->korvane->out()));
        const LoadedSettings saved = parse_settings(read_all(court->config).toStdString());
        QCOMPARE(QString::fromStdString(*saved.format), QStringLiteral("CSV"));
        QCOMPARE(QString::fromStdString(*saved.path), folder);
        QCOMPARE(saved.web_port_value->get<int>(), int(court->port));
        QCOMPARE(QString::fromStdString(saved.extras["stale_output"].get<std::string>()),
                 QStringLiteral("blank"));
        QVERIFY(saved.extras.contains("control_token_file"));
        QCOMPARE(QString::fromStdString(saved.extras["mqtt"]["password"].get<std::string>()),
                 QStringLiteral("hush"));

        // Back to the default: the member leaves the file, as the window's save leaves it out.
        QCOMPARE(
            request(court->port, "PUT", "/api/settings/stale_output", kBearer, "\"hold\"").status,
            200);
        QVERIFY(
            !parse_settings(read_all(court->config).toStdString()).extras.contains("stale_output"));

        QVERIFY(QTest::qWaitFor(
            [&] {
                return court->korvane->out().contains(
                    "] 设置已通过网页修改: stale_output（来自 127.0.0.1）\n");
            },
            kWaitMs));
        const QString out = court->korvane->out();
        QVERIFY2(out.contains("] 设置已通过网页修改: format（来自 127.0.0.1）\n") &&
                     out.contains("] 设置已通过网页修改: path（来自 127.0.0.1）\n"),
                 qPrintable(out));
    }

    // Bound to 127.0.0.1 from the page, the service moves at once and no other address of the
    // machine reaches it any more (127.0.0.2 stands for the court's network).
    void web_bind_moves_the_service_to_one_address() {
        const auto court = start_court(true);
        QVERIFY(court);
        const auto other_address_answers = [&] {
            QTcpSocket other;
            other.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), court->port);
            return other.waitForConnected(kWaitMs);
        };
        QVERIFY(other_address_answers());
        const Answer bind =
            request(court->port, "PUT", "/api/settings/web_bind", kBearer, "\"127.0.0.1\"");
        QCOMPARE(bind.status, 200);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return court->korvane->out().contains("服务器配置: host=127.0.0.1, port=" +
                                                               QString::number(court->port));
                     },
                     kWaitMs),
                 qPrintable(court->korvane->out()));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return court->korvane->out().contains("Web服务已启动，访问地址: http://127.0.0.1:");
            },
            kWaitMs));
        QVERIFY(!other_address_answers());
        QCOMPARE(request(court->port, "GET", "/api/settings", kBearer).status, 200);
        const LoadedSettings saved = parse_settings(read_all(court->config).toStdString());
        QCOMPARE(QString::fromStdString(saved.extras["web_bind"].get<std::string>()),
                 QStringLiteral("127.0.0.1"));
    }

    // A settings file that no longer parses is never written over.
    void leaves_a_broken_file_alone() {
        const auto court = start_court(true);
        QVERIFY(court);
        const QByteArray broken = court->saved.left(court->saved.size() / 2);
        QVERIFY(write_file(court->config, broken));
        const Answer a = request(court->port, "PUT", "/api/settings/format", kBearer, "\"CSV\"");
        QCOMPARE(a.status, 400);
        QVERIFY2(json_object(a.body)["error"].toString().startsWith("保存配置时出错: "), a.body);
        QCOMPARE(read_all(court->config), broken);
        QCOMPARE(request(court->port, "GET", "/api/settings", kBearer).status, 409);
    }

    // A recording started and stopped from outside, then downloaded; the port reconnected.
    void records_downloads_and_reconnects() {
        const auto court = start_court(true);
        QVERIFY(court);
        QCOMPARE(request(court->port, "GET", "/api/capture/last", kBearer).status, 404);
        const Answer start = request(court->port, "POST", "/api/capture/start", kBearer);
        QCOMPARE(start.status, 202);
        const QString path = json_object(start.body)["path"].toString();
        QVERIFY(path.endsWith(".kcap"));
        QVERIFY(QTest::qWaitFor([&] { return read_all(path).count('\n') > 10; }, kWaitMs));
        QCOMPARE(request(court->port, "POST", "/api/capture/stop", kBearer).status, 202);
        QVERIFY(QTest::qWaitFor(
            [&] { return court->korvane->out().contains("已停止录制串口数据: "); }, kWaitMs));
        const Answer download = request(court->port, "GET", "/api/capture/last", kBearer);
        QCOMPARE(download.status, 200);
        QVERIFY(download.head.contains("\r\nContent-Disposition: attachment; filename=\"" +
                                       QFileInfo(path).fileName().toUtf8() + "\"\r\n"));
        QCOMPARE(download.body, read_all(path));
        QCOMPARE(request(court->port, "GET", "/api/capture/start", kBearer).status, 405);
        // Only a control path waits for a body: a poll announcing one it never sends is
        // answered on its head, as before.
        QVERIFY(exchange(court->port, "GET /api/time HTTP/1.1\r\nContent-Length: 100\r\n\r\n")
                    .startsWith("HTTP/1.0 200 OK\r\n"));
        // A body past the limit is refused unread.
        QCOMPARE(request(court->port, "PUT", "/api/settings/path", kBearer,
                         "\"" + QByteArray(70 * 1024, 'a') + "\"")
                     .status,
                 413);
        // HEAD keeps the standard rejection, without a body.
        const Answer head = request(court->port, "HEAD", "/api/settings", kBearer);
        QCOMPARE(head.status, 501);
        QVERIFY(head.body.isEmpty());

        const int connects = court->korvane->out().count("] 成功连接到串口 ");
        QCOMPARE(request(court->port, "POST", "/api/serial/reconnect", kBearer).status, 202);
        QVERIFY(QTest::qWaitFor(
            [&] { return court->korvane->out().count("] 成功连接到串口 ") == connects + 1; },
            kWaitMs));
        QVERIFY(court->korvane->out().contains("] 串口已通过网页重新连接（来自 127.0.0.1）\n"));
        // The monitoring's answers keep their paths whatever the console asks.
        const QByteArray status = http_get(court->port, "/api/status");
        QVERIFY(!status.contains("/api/settings") && !status.contains("/api/capture"));
    }
};

QTEST_GUILESS_MAIN(TestControlApi)
#include "test_control_api.moc"
