/*
 * Exercises the incremental parser for the head of an HTTP request, which takes bytes through feed
 * and ends up complete, rejected with a code, or still needing more. A table of inputs with
 * expected outcomes is replayed with three ways of splitting the bytes. Further tests check that
 * the version is kept, that a decided outcome stays decided, and that random input always gets a
 * decision once it exceeds the size limit. A fresh parser is used for every input, since its state
 * builds up across calls.
 */
#include <QtTest>
#include <random>

#include "publish/http_request_head.h"

using Status = HttpRequestHead::Status;
// Lets QtTest store the status in a table column and fetch it back with QFETCH.
Q_DECLARE_METATYPE(HttpRequestHead::Status)

namespace {

// A literal with its NUL bytes, without the terminating one.
template <size_t N>
QByteArray literal(const char (&text)[N]) {
    // N counts the terminating NUL, hence N - 1. Building the array from a plain char pointer
    // would stop at the first NUL, so "GET /a\0b" would shrink to "GET /a".
    return QByteArray(text, N - 1);
}

// The view borrows the array's bytes and is valid only while the array lives and stays unchanged.
std::string_view view(const QByteArray& b) {
    return {b.constData(), static_cast<size_t>(b.size())};
}

}  // namespace

class TestHttpRequestHead : public QObject {
    Q_OBJECT

private slots:
    // Each input is fed whole, byte by byte, and in random chunks: the outcome must not depend
    // on how the bytes arrive.
    void outcome_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("code");
        // 7 + 8200 + 2 = 8209 bytes, so this single header already passes the 8192-byte limit.
        const QByteArray big_header = "X-Pad: " + QByteArray(8200, 'a') + "\r\n";
        QTest::newRow("simple") << QByteArray("GET /api/time HTTP/1.0\r\n\r\n") << Status::complete
                                << "GET"
                                << "/api/time" << 0;
        QTest::newRow("headers ignored")
            << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n")
            << Status::complete << "GET"
            << "/" << 0;
        QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: x\n\n") << Status::complete
                                 << "GET"
                                 << "/" << 0;
        QTest::newRow("leading empty line")
            << QByteArray("\r\nGET / HTTP/1.0\r\n\r\n") << Status::complete << "GET"
            << "/" << 0;
        QTest::newRow("body after head ignored")
            << QByteArray("POST /x HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc") << Status::complete
            << "POST"
            << "/x" << 0;
        QTest::newRow("query kept")
            << QByteArray("GET /api/time?a=1 HTTP/1.1\r\n\r\n") << Status::complete << "GET"
            << "/api/time?a=1" << 0;
        QTest::newRow("non-ASCII target kept")
            << QByteArray("GET /时间 HTTP/1.1\r\n\r\n") << Status::complete << "GET"
            << QString::fromUtf8("/时间") << 0;
        QTest::newRow("head unfinished")
            << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n") << Status::need_more << ""
            << "" << 0;
        QTest::newRow("request line unfinished")
            << QByteArray("GET / HT") << Status::need_more << ""
            << "" << 0;
        // There is no empty line after the request line: the parser has to reject at the first
        // line end rather than wait for the rest of a head.
        QTest::newRow("no version (HTTP/0.9)") << QByteArray("GET /\r\n") << Status::rejected << ""
                                               << "" << 400;
        QTest::newRow("HTTP/2.0") << QByteArray("GET / HTTP/2.0\r\n\r\n") << Status::rejected << ""
                                  << "" << 400;
        QTest::newRow("lower-case version")
            << QByteArray("GET / http/1.1\r\n\r\n") << Status::rejected << ""
            << "" << 400;
        QTest::newRow("two blanks")
            << QByteArray("GET  / HTTP/1.1\r\n\r\n") << Status::rejected << ""
            << "" << 400;
        QTest::newRow("blank in target")
            << QByteArray("GET /a b HTTP/1.1\r\n\r\n") << Status::rejected << ""
            << "" << 400;
        QTest::newRow("NUL in target")
            << literal("GET /a\0b HTTP/1.1\r\n\r\n") << Status::rejected << ""
            << "" << 400;
        QTest::newRow("NUL in method")
            << literal("G\0T / HTTP/1.1\r\n\r\n") << Status::rejected << ""
            << "" << 400;
        QTest::newRow("tab separator")
            << QByteArray("GET\t/ HTTP/1.1\r\n\r\n") << Status::rejected << ""
            << "" << 400;
        QTest::newRow("empty method") << QByteArray(" / HTTP/1.1\r\n\r\n") << Status::rejected << ""
                                      << "" << 400;
        // The final line feed matters: it ends the request line, so the bytes are judged as a
        // malformed line (400) instead of leaving the parser waiting for more.
        QTest::newRow("garbage") << literal("\x16\x03\x01\x02\x00\x01\xfc\x03\x03\n")
                                 << Status::rejected << ""
                                 << "" << 400;
        QTest::newRow("header over 8 KiB") << "GET / HTTP/1.1\r\n" + big_header + "\r\n"
                                           << Status::rejected << ""
                                           << "" << 431;
        // No line end ever comes, so the size limit has to apply inside an unfinished request line
        // too.
        QTest::newRow("endless request line") << QByteArray(9000, 'A') << Status::rejected << ""
                                              << "" << 431;
        // A leading empty line is tolerated, but skipped ones still count towards the limit;
        // otherwise a client could send them forever.
        QTest::newRow("endless empty lines") << QByteArray(9000, '\n') << Status::rejected << ""
                                             << "" << 431;
        const QByteArray line = "GET / HTTP/1.1\r\n";
        // The request line is 16 bytes, so there are 8192 - 16 - 7 = 8169 filler bytes, where 7
        // covers "X: " and the two closing line ends. The total is 16 + 3 + 8169 + 4 = 8192, the
        // largest head accepted.
        const QByteArray exact =
            line + "X: " + QByteArray(8192 - line.size() - 7, 'b') + "\r\n\r\n";
        QTest::newRow("exactly 8 KiB") << exact << Status::complete << "GET"
                                       << "/" << 0;
        // Subtracting 6 instead of 7 gives 8170 filler bytes and a head of 8193.
        QTest::newRow("one byte over")
            << line + "X: " + QByteArray(8192 - line.size() - 6, 'b') + "\r\n\r\n"
            << Status::rejected << ""
            << "" << 431;
    }
    void outcome() {
        QFETCH(QByteArray, input);
        QFETCH(Status, status);
        // The fixed seed makes the random chunk sizes repeat from run to run, so a failure can be
        // reproduced.
        std::mt19937 random(7);
        for (int way = 0; way < 3; ++way) {
            HttpRequestHead head;
            if (way == 0) {
                head.feed(view(input));
            } else {
                // The last chunk may reach past the end: mid() returns just what is left, and the
                // loop stops because the position is then at or beyond the size.
                for (qsizetype at = 0; at < input.size();) {
                    const qsizetype n =
                        way == 1 ? 1 : std::uniform_int_distribution<qsizetype>(1, 40)(random);
                    // The view points into a temporary that dies at the end of this statement, so
                    // the parser must copy whatever it needs before feed returns. Feeding also
                    // goes on after a decision, which must not change it.
                    head.feed(view(input.mid(at, n)));
                    at += n;
                }
            }
            QCOMPARE(head.status(), status);
            // The request line is compared only for a complete head and the code only for a
            // rejected one; the other rows carry fillers in those columns.
            if (status == Status::complete) {
                QTEST(QString::fromStdString(head.request_line().method), "method");
                QTEST(QString::fromStdString(head.request_line().target), "target");
            }
            if (status == Status::rejected)
                QTEST(head.rejection_code(), "code");
        }
    }

    void version_kept() {
        HttpRequestHead head;
        head.feed("GET / HTTP/1.1\r\n\r\n");
        QCOMPARE(head.request_line().version, "HTTP/1.1");
    }

    // Nothing more is taken once the outcome is known.
    void outcome_is_final() {
        HttpRequestHead head;
        QCOMPARE(head.feed("BAD\r\n"), Status::rejected);
        // A well-formed request cannot revive a parser that has already rejected.
        QCOMPARE(head.feed("GET / HTTP/1.0\r\n\r\n"), Status::rejected);
        HttpRequestHead done;
        // Both requests arrive in one call, and the second must not overwrite the first one's
        // target.
        QCOMPARE(done.feed("GET /a HTTP/1.0\r\n\r\nGET /b HTTP/1.0\r\n\r\n"), Status::complete);
        QCOMPARE(done.request_line().target, "/a");
    }

    // Random bytes never crash, never leave the parser undecided past the size limit.
    void random_bytes_are_safe() {
        std::mt19937 random(42);
        for (int round = 0; round < 300; ++round) {
            HttpRequestHead head;
            // Lengths run from 0 to 9000, so rounds can fall on either side of the size limit.
            std::string bytes(std::uniform_int_distribution<int>(0, 9000)(random), '\0');
            for (char& c : bytes)
                c = static_cast<char>(random() & 0xFF);
            // Noise alone rarely gets beyond the request line. A valid one in front of every third
            // input sends the noise into the header part.
            if (round % 3 == 0)
                bytes.insert(0, "GET / HTTP/1.1\r\n");
            head.feed(bytes);
            // Past the limit the head may be complete or rejected, but waiting for more is no
            // longer allowed. Shorter inputs may end undecided.
            if (bytes.size() > HttpRequestHead::kMaxHeadBytes)
                QVERIFY(head.status() != Status::need_more);
            if (head.status() == Status::rejected)
                QVERIFY(head.rejection_code() == 400 || head.rejection_code() == 431);
        }
    }
};

QTEST_GUILESS_MAIN(TestHttpRequestHead)
#include "test_http_request_head.moc"
