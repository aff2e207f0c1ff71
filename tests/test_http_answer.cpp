/*
 * Checks the exact bytes of an HTTP answer without opening a socket. The date and body formatters
 * are called directly, while RequestHandler is given a record source and a log sink made of
 * lambdas, so the tests can see how often a record was read and what was logged. Time is passed in
 * as a fixed value, so whole heads, Date line included, can be compared byte for byte. Most tests
 * are tables: Qt runs a slot once per row of the slot with the same name plus "_data", and QTEST
 * compares a result with the named column of that row.
 */
#include <QtTest>
#include <stdexcept>
#include <string>
#include <vector>

#include "publish/http_answer.h"
#include "publish/http_request_handler.h"

namespace {

// Counts from the clock's own epoch, so the expected dates hold only if WallClock starts at
// 1970-01-01 UTC; the "epoch" row checks this with 0.
WallClock::time_point at(long long seconds_since_epoch) {
    return WallClock::time_point(std::chrono::seconds(seconds_since_epoch));
}

// Tue, 15 Dec 2026 05:50:57 GMT
const WallClock::time_point kNow = at(1797313857);
// The same instant as kNow, written out: 1797313857 leaves 21057 seconds past midnight, which is
// 05:50:57. Change both together, or each head comparison breaks.
const QByteArray kDateLine = "Date: Tue, 15 Dec 2026 05:50:57 GMT\r\n";
// Must stay below kDateLine: constants in one source file are initialised in order of definition,
// and this one copies that line's bytes.
const QByteArray kHeadStart = "Server: Korvane/2.0.4\r\n" + kDateLine;

const OutputRecord kFirstRecord{"2026-12-15 13:50:57", "00:00", "24", "", ""};
// Compact form, with no space after colons or commas. Error bodies differ: they carry a space
// after the colon.
const QByteArray kFirstBody =
    R"({"data":[{"timestamp":"2026-12-15 13:50:57","quarter_time":"00:00","attack_time":"24",)"
    R"("status_code":"","interval_code":""}]})";

// Passes the length explicitly, so a NUL inside the string does not cut the comparison short.
QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<int>(s.size()));
}

// What one request leaves behind: the answer, the lines logged and the number of times the record
// source was called.
struct Handled {
    HttpAnswer answer;
    std::vector<std::string> log;
    int record_reads = 0;
};

// Runs one request through a fresh handler at kNow. Both lambdas write into out by reference, so
// out is declared before the handler and outlives it.
Handled handle(const std::string& method, const std::string& target, bool source_fails = false) {
    Handled out;
    RequestHandler handler(
        [&]() -> OutputRecord {
            // Counted before the possible throw, so a failed read counts as a read too.
            ++out.record_reads;
            // The message holds quotes and non-ASCII text, so one failure shows both the escaped
            // form in the body and the plain form in the log.
            if (source_fails)
                throw std::runtime_error("读取失败 \"x\"");
            return kFirstRecord;
        },
        [&](std::string_view line) { out.log.emplace_back(line); });
    out.answer = handler.answer({method, target, "HTTP/1.1"}, kNow);
    return out;
}

}  // namespace

class TestHttpAnswer : public QObject {
    Q_OBJECT

private slots:
    void http_date_data() {
        QTest::addColumn<qlonglong>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("example") << 1797313857LL << "Tue, 15 Dec 2026 05:50:57 GMT";
        QTest::newRow("epoch") << 0LL << "Thu, 01 Jan 1970 00:00:00 GMT";
        // The last second of 29 February; one second more would be 1 March.
        QTest::newRow("leap day") << 1709251199LL << "Thu, 29 Feb 2024 23:59:59 GMT";
        // Negative times must round down to the previous day. Division that truncates towards zero
        // would give day 0 with -1 seconds left over, instead of 23:59:59 on the day before.
        QTest::newRow("before epoch") << -1LL << "Wed, 31 Dec 1969 23:59:59 GMT";
        // 2000 is divisible by 400 and so has a 29 February; without that day this instant would
        // come out as 2 March.
        QTest::newRow("century leap") << 951912000LL << "Wed, 01 Mar 2000 12:00:00 GMT";
        QTest::newRow("century, no leap") << 4107459723LL << "Sun, 28 Feb 2100 01:02:03 GMT";
    }
    void http_date() {
        QFETCH(qlonglong, seconds);
        // The leading :: is needed: inside the class, the plain name finds this slot and hides the
        // free function.
        QTEST(QString::fromStdString(::http_date(at(seconds))), "expected");
    }

    // Expected bytes are those of a compact JSON dump with non-ASCII left as it is.
    void time_body_data() {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("before the first frame")
            << QStringList{"2026-12-15 13:50:57", "00:00", "24", "", ""} << kFirstBody;
        QTest::newRow("escapes") << QStringList{"t", "第四节\"q\"", "a\\b/c",
                                                QString::fromUtf8("\x01\x1f\x7f", 3), "\b\f\n\r\t"}
                                 << QByteArray(
                                        "{\"data\":[{\"timestamp\":\"t\",\"quarter_time\":"
                                        "\"第四节\\\"q\\\"\",\"attack_time\":\"a\\\\b/c\","
                                        "\"status_code\":\"\\u0001\\u001f\x7f\","
                                        "\"interval_code\":\"\\b\\f\\n\\r\\t\"}]}");
        QTest::newRow("beyond the BMP")
            << QStringList{"x", "é中🏀", QString::fromUtf8("\u2028"), "33", "0"}
            << QByteArray(
                   "{\"data\":[{\"timestamp\":\"x\",\"quarter_time\":\"é中🏀\","
                   "\"attack_time\":\"\xe2\x80\xa8\",\"status_code\":\"33\","
                   "\"interval_code\":\"0\"}]}");
    }
    void time_body() {
        QFETCH(QStringList, fields);
        // Filled by position, so the row's list must follow the field order timestamp, quarter,
        // attack, status, interval.
        const OutputRecord record{fields[0].toStdString(), fields[1].toStdString(),
                                  fields[2].toStdString(), fields[3].toStdString(),
                                  fields[4].toStdString()};
        QTEST(bytes(::time_body(record)), "expected");
    }

    void error_body_data() {
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("not found")
            << QByteArray("Not Found") << QByteArray(R"({"error": "Not Found"})");
        QTest::newRow("escaped") << QByteArray("boom \"x\"\n\\ 中文")
                                 << QByteArray("{\"error\": \"boom \\\"x\\\"\\n\\\\ 中文\"}");
        // The explicit length 1 makes this a single NUL byte; without it the array would be empty.
        QTest::newRow("NUL") << QByteArray("\0", 1) << QByteArray(R"({"error": "\u0000"})");
        // 0xff can never occur in UTF-8, so it becomes U+FFFD, the bytes ef bf bd, and the body
        // remains valid JSON.
        QTest::newRow("invalid UTF-8 replaced")
            << QByteArray("a\xff") << QByteArray("{\"error\": \"a\xef\xbf\xbd\"}");
    }
    void error_body() {
        QFETCH(QByteArray, description);
        // Handed over as pointer and length so that the NUL row arrives whole.
        QTEST(
            bytes(::error_body({description.constData(), static_cast<size_t>(description.size())})),
            "expected");
    }

    void handler_answers_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("record_reads");
        // Only the 200 head carries the Access-Control-Allow-Origin line; the two error heads
        // below end after the content type.
        const QByteArray ok = "HTTP/1.0 200 OK\r\n" + kHeadStart +
                              "Content-type: application/json\r\n"
                              "Access-Control-Allow-Origin: *\r\n\r\n";
        const QByteArray not_found =
            "HTTP/1.0 404 Not Found\r\n" + kHeadStart + "Content-type: application/json\r\n\r\n";
        const QByteArray not_implemented = "HTTP/1.0 501 Not Implemented\r\n" + kHeadStart +
                                           "Content-type: application/json\r\n\r\n";
        const QByteArray not_found_body = R"({"error": "Not Found"})";
        QTest::newRow("root") << "GET"
                              << "/" << ok << kFirstBody << 1;
        QTest::newRow("api") << "GET"
                             << "/api/time" << ok << kFirstBody << 1;
        QTest::newRow("api slash") << "GET"
                                   << "/api/time/" << ok << kFirstBody << 1;
        // The target is compared as a whole string, so a query makes it a different, unknown
        // target. The last column is 0 because a refused request must not read the record.
        QTest::newRow("query") << "GET"
                               << "/api/time?x=1" << not_found << not_found_body << 0;
        QTest::newRow("root query") << "GET"
                                    << "/?" << not_found << not_found_body << 0;
        QTest::newRow("capitals") << "GET"
                                  << "/API/TIME" << not_found << not_found_body << 0;
        // %74 is an encoded "t": decoding would turn this into /api/time, so the 404 shows that
        // targets are matched undecoded.
        QTest::newRow("percent") << "GET"
                                 << "/api/%74ime" << not_found << not_found_body << 0;
        QTest::newRow("double slash") << "GET"
                                      << "//" << not_found << not_found_body << 0;
        QTest::newRow("absolute form") << "GET"
                                       << "http://h/api/time" << not_found << not_found_body << 0;
        QTest::newRow("other path") << "GET"
                                    << "/index.html" << not_found << not_found_body << 0;
        // Methods are case-sensitive, and a wrong one gives 501 even on a known target.
        QTest::newRow("lower-case get")
            << "get"
            << "/api/time" << not_implemented << QByteArray(R"({"error": "Not Implemented"})") << 0;
        QTest::newRow("POST") << "POST"
                              << "/api/time" << not_implemented
                              << QByteArray(R"({"error": "Not Implemented"})") << 0;
        // The head matches that of other refused methods, but the body is empty, since an answer
        // to HEAD may not carry one.
        QTest::newRow("HEAD has no body") << "HEAD"
                                          << "/api/time" << not_implemented << QByteArray() << 0;
    }
    void handler_answers() {
        QFETCH(QString, method);
        QFETCH(QString, target);
        const Handled h = handle(method.toStdString(), target.toStdString());
        QTEST(bytes(h.answer.head), "head");
        QTEST(bytes(h.answer.body), "body");
        QTEST(h.record_reads, "record_reads");
        // Refused requests are silent. The 500 case, which does log, is not in this table.
        if (h.answer.status != 200)
            QVERIFY(h.log.empty());
    }

    void time_request_logs_two_lines() {
        const Handled h = handle("GET", "/api/time");
        QCOMPARE(h.log.size(), size_t{2});
        QCOMPARE(h.log[0], "获取到的时间数据: quarter=00:00, attack=24, status=, interval=");
        QCOMPARE(h.log[1], "生成的JSON响应: " + kFirstBody.toStdString());
    }

    void failing_source_gives_500() {
        // The successful answer is the contrast for the last check: the same request carries the
        // cross-origin header when the source works and lacks it when the source throws.
        const Handled h = handle("GET", "/");
        const Handled failed = handle("GET", "/", true);
        QCOMPARE(failed.answer.status, 500);
        QCOMPARE(bytes(failed.answer.head), "HTTP/1.0 500 Internal Server Error\r\n" + kHeadStart +
                                                "Content-type: application/json\r\n\r\n");
        QCOMPARE(bytes(failed.answer.body), QByteArray("{\"error\": \"读取失败 \\\"x\\\"\"}"));
        QCOMPARE(failed.log, std::vector<std::string>{"处理请求时出错: 读取失败 \"x\""});
        QVERIFY(!bytes(failed.answer.head).contains("Access-Control-Allow-Origin"));
        QVERIFY(bytes(h.answer.head).contains("Access-Control-Allow-Origin"));
    }

    // Further paths answer GET of exactly their target; the rules of the time targets hold.
    void routes_follow_the_same_rules_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("its target") << "GET"
                                    << "/extra" << 200 << QByteArray("extra body");
        QTest::newRow("with a query")
            << "GET"
            << "/extra?x" << 404 << QByteArray(R"({"error": "Not Found"})");
        QTest::newRow("with a slash")
            << "GET"
            << "/extra/" << 404 << QByteArray(R"({"error": "Not Found"})");
        // The method is refused before the route counts: were the route called, the status would
        // be 200.
        QTest::newRow("HEAD") << "HEAD"
                              << "/extra" << 501 << QByteArray();
        QTest::newRow("a failing route") << "GET"
                                         << "/broken" << 500 << QByteArray(R"({"error": "坏了"})");
        QTest::newRow("time target untouched") << "GET"
                                               << "/api/time" << 200 << kFirstBody;
    }
    void routes_follow_the_same_rules() {
        QFETCH(QString, method);
        QFETCH(QString, target);
        RequestHandler handler([] { return kFirstRecord; }, [](std::string_view) {},
                               {{"/extra",
                                 [](WallClock::time_point) {
                                     // "head" is a placeholder that is never compared; status and
                                     // body show that the route's own answer comes back.
                                     return HttpAnswer{200, "head", "extra body"};
                                 }},
                                {"/broken", [](WallClock::time_point) -> HttpAnswer {
                                     // An exception from a route is handled like one from the
                                     // record source: status 500, with its message as the error
                                     // text.
                                     throw std::runtime_error("坏了");
                                 }}});
        const HttpAnswer answer =
            handler.answer({method.toStdString(), target.toStdString(), "HTTP/1.1"}, kNow);
        QTEST(answer.status, "status");
        QTEST(bytes(answer.body), "body");
    }

    void rejection_answers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("400")
            << 400
            << "HTTP/1.0 400 Bad Request\r\n" + kHeadStart +
                   "Content-type: application/json\r\n\r\n{\"error\": \"Bad Request\"}";
        QTest::newRow("431") << 431
                             << "HTTP/1.0 431 Request Header Fields Too Large\r\n" + kHeadStart +
                                    "Content-type: application/json\r\n\r\n"
                                    "{\"error\": \"Request Header Fields Too Large\"}";
    }
    void rejection_answers() {
        QFETCH(int, status);
        // Built directly from a status, with no handler or request involved.
        const HttpAnswer answer = error_answer(status, kNow);
        // Joined as they would follow each other on the wire, so the blank line ending the head is
        // checked together with the body.
        QTEST(bytes(answer.head + answer.body), "expected");
    }
};

QTEST_GUILESS_MAIN(TestHttpAnswer)
#include "test_http_answer.moc"
